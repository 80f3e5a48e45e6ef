/*
 * Takes a folder from the chooser to the model, either to open it or to create a repository in it.
 * Opening hands the choice straight over. Creating first awaits the model's check of the folder,
 * then either creates at once when it is empty or shows a question whose accept button creates.
 * Nothing here waits for the answer to that question: the box outlives the call and reports
 * through a signal.
 */
#include "Lumvane/UI/Parts/FolderPanels.h"

#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Look/PlainText.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace lumvane::app {

namespace {

// "1.000" for 1000: the count as written in Spanish.
QString grouped(qint64 number) {
    QString digits = QString::number(number);
    // Goes from the right, so an insertion never shifts a position still to come: 1234567 gets a
    // dot at 4, then at 1, and reads "1.234.567". Three digits or fewer start at 0 or below and
    // get none.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, u'.');
    return digits;
}

QString entriesText(const FolderEntries& held) {
    // With `more` set the count is a lower bound: 1000 reads «más de 1.000 archivos».
    if (held.more) return QStringLiteral("más de %1 archivos").arg(grouped(held.entries));
    if (held.entries == 1) return QStringLiteral("1 archivo");
    return QStringLiteral("%1 archivos").arg(grouped(held.entries));
}

}  // namespace

std::optional<InitQuestion> initQuestion(const QString& folder, const FolderEntries& held) {
    // A count of 0 with `more` set still asks, since the folder is then not known to be empty.
    if (held.entries == 0 && !held.more) return std::nullopt;
    const QFileInfo info(folder);
    InitQuestion question;
    question.text = QStringLiteral("La carpeta «%1» ya tiene %2. ¿Crear el repositorio aquí?")
                        .arg(visibleControls(folder), entriesText(held));
    // Canonical paths have their links resolved, so a link to the home folder is recognised as the
    // home folder.
    const QString real = info.canonicalFilePath();
    const QString home = QFileInfo(QDir::homePath()).canonicalFilePath();
    const bool isHome = !home.isEmpty() && real == home;
    // The added slash keeps "/home/an" from passing as a parent of "/home/ana". The root is
    // compared apart, as adding a slash to it would give "//". When the home folder cannot be
    // resolved, neither warning applies.
    const bool aboveHome =
        !home.isEmpty() && !isHome && (real == QLatin1String("/") || home.startsWith(real + u'/'));
    question.personal = isHome || aboveHome;
    if (isHome) {
        question.detail = QStringLiteral(
            "Es tu carpeta personal: Git vería todos tus archivos, también los ocultos "
            "(configuración, claves, historiales), y podrías subirlos sin querer. Crea mejor una "
            "carpeta nueva para el proyecto.");
    } else if (aboveHome) {
        question.detail = QStringLiteral(
            "Contiene tu carpeta personal: Git vería todos tus archivos, también los ocultos "
            "(configuración, claves, historiales), y podrías subirlos sin querer. Crea mejor una "
            "carpeta nueva para el proyecto.");
    } else {
        question.detail = QStringLiteral(
            "Git verá todo lo que contiene como cambios nuevos, listos para incluirse en un "
            "commit.");
    }
    return question;
}

FolderRequest openFolderRequest() {
    return {QStringLiteral("Elige la carpeta de un repositorio Git"), QStringLiteral("Abrir"),
            false, QString()};
}

FolderRequest createFolderRequest() {
    return {QStringLiteral("Elige la carpeta donde crear el repositorio"),
            QStringLiteral("Crear aquí"), true, QString()};
}

void openRepoPanel(AppModel& model, QWidget* parent, const PlatformServices& services) {
    // No value means cancelled; an empty path is treated the same way.
    const std::optional<QString> folder = services.pickFolder(parent, openFolderRequest());
    if (!folder || folder->isEmpty()) return;
    // The model's operation runs its own runner; the panel does not wait for it.
    model.open(*folder);
}

namespace {

void askBeforeCreating(AppModel& model, QWidget* parent, const QString& folder,
                       const InitQuestion& question) {
    // On the heap because open() returns at once and the box must live on until it is answered;
    // WA_DeleteOnClose then frees it.
    auto* box = new QMessageBox(question.personal ? QMessageBox::Warning : QMessageBox::Question,
                                QStringLiteral("Crear repositorio"), question.text,
                                QMessageBox::NoButton, parent);
    box->setObjectName(QStringLiteral("initQuestion"));
    // The text holds a folder's name, which must not be read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(question.detail);
    // Window modality blocks the parent's window, so without a parent the whole application is
    // blocked instead.
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* create = box->addButton(QStringLiteral("Crear aquí"), QMessageBox::AcceptRole);
    create->setObjectName(QStringLiteral("createHere"));
    QPushButton* cancel = box->addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // Enter and Escape both land on Cancelar, so creating takes a deliberate choice.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // The model is the connection's context, so the handler goes with it if it is destroyed first.
    // The path is captured by value because the caller's string may be gone by the time of the
    // answer.
    QObject::connect(box, &QMessageBox::finished, &model,
                     [model = &model, box, create, path = folder] {
                         if (box->clickedButton() == create) model->initRepo(path);
                     });
    box->open();
}

// The engine judges the folder and counts what it holds, off the window's thread; the question
// comes only for a folder it would accept.
QCoro::Task<void> checkThenCreate(AppModel* model, QPointer<QWidget> parent, bool parented,
                                  QString folder) {
    // The parameters are values, not references, because they must survive this suspension.
    // `parented` is needed since a null QPointer alone cannot tell a window destroyed meanwhile
    // from a call that never had one.
    const std::optional<FolderEntries> held = co_await model->checkNewRepoFolder(folder);
    // Refused: the model shows why. A window closed meanwhile asks nothing.
    if (!held || (parented && !parent)) co_return;
    const std::optional<InitQuestion> question = initQuestion(folder, *held);
    // Nothing is in the folder, so there is nothing to confirm.
    if (!question) {
        model->initRepo(folder);
        co_return;
    }
    askBeforeCreating(*model, parent, folder, *question);
}

}  // namespace

void initRepoPanel(AppModel& model, QWidget* parent, const PlatformServices& services) {
    const std::optional<QString> folder = services.pickFolder(parent, createFolderRequest());
    if (!folder || folder->isEmpty()) return;
    // The task is dropped on purpose: a QCoro task starts at once and runs on by itself after its
    // handle is gone.
    checkThenCreate(&model, parent, parent != nullptr, *folder);
}

}  // namespace lumvane::app
