#include "Lumvane/UI/Parts/FolderPanels.h"

#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Look/PlainText.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace lumvane::app {

std::optional<InitQuestion> initQuestion(const QString& folder) {
    const QFileInfo info(folder);
    if (!info.isDir()) return std::nullopt;
    const qsizetype entries =
        QDir(folder)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
            .size();
    if (entries == 0) return std::nullopt;
    InitQuestion question;
    question.text =
        QStringLiteral("La carpeta «%1» ya tiene %2 archivos. ¿Crear el repositorio aquí?")
            .arg(visibleControls(folder))
            .arg(entries);
    const QString real = info.canonicalFilePath();
    const QString home = QFileInfo(QDir::homePath()).canonicalFilePath();
    const bool isHome = !home.isEmpty() && real == home;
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
    const std::optional<QString> folder = services.pickFolder(parent, openFolderRequest());
    if (!folder || folder->isEmpty()) return;
    // The model's operation runs its own runner; the panel does not wait for it.
    model.open(*folder);
}

void initRepoPanel(AppModel& model, QWidget* parent, const PlatformServices& services) {
    const std::optional<QString> folder = services.pickFolder(parent, createFolderRequest());
    if (!folder || folder->isEmpty()) return;
    const std::optional<InitQuestion> question = initQuestion(*folder);
    if (!question) {
        model.initRepo(*folder);
        return;
    }
    auto* box = new QMessageBox(question->personal ? QMessageBox::Warning : QMessageBox::Question,
                                QStringLiteral("Crear repositorio"), question->text,
                                QMessageBox::NoButton, parent);
    box->setObjectName(QStringLiteral("initQuestion"));
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(question->detail);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* create = box->addButton(QStringLiteral("Crear aquí"), QMessageBox::AcceptRole);
    create->setObjectName(QStringLiteral("createHere"));
    QPushButton* cancel = box->addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    QObject::connect(box, &QMessageBox::finished, &model,
                     [model = &model, box, create, path = *folder] {
                         if (box->clickedButton() == create) model->initRepo(path);
                     });
    box->open();
}

}  // namespace lumvane::app
