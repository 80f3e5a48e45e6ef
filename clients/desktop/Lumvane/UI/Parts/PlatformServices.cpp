#include "Lumvane/UI/Parts/PlatformServices.h"

#include "Lumvane/UI/Look/PlainText.h"
#include "Lumvane/UI/Parts/Reveal.h"

#include <QClipboard>
#include <QCompleter>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QGuiApplication>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QStringListModel>
#include <QTreeView>
#include <QWidget>

namespace lumvane::app {

namespace {

// Qt's file list writes its dates in the system's locale (English under C.UTF-8): the app's
// own dialogs write them in Spanish, as every date of the app is.
class SpanishDates : public QIdentityProxyModel {
  public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        constexpr int kModifiedColumn = 3;
        if (role == Qt::DisplayRole && index.column() == kModifiedColumn) {
            if (auto* files = qobject_cast<QFileSystemModel*>(sourceModel()))
                return QLocale(QLocale::Spanish, QLocale::Spain)
                    .toString(files->lastModified(mapToSource(index)), QLocale::ShortFormat);
        }
        return QIdentityProxyModel::data(index, role);
    }
};

void speakSpanish(QFileDialog& dialog) {
    dialog.setProxyModel(new SpanishDates(&dialog));
}

}  // namespace

void configureFolderDialog(QFileDialog& dialog, const FolderRequest& request) {
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    speakSpanish(dialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    // A read-only model offers no "new folder".
    dialog.setOption(QFileDialog::ReadOnly, !request.allowCreate);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setWindowTitle(request.message);
    dialog.setLabelText(QFileDialog::Accept, request.acceptLabel);
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("Cancelar"));
    dialog.setLabelText(QFileDialog::LookIn, request.message);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (!request.startDirectory.isEmpty()) dialog.setDirectory(request.startDirectory);
}

namespace {

// In file mode a folder's "Abrir" goes into the folder: this dialog takes the rows selected in
// its list, files and folders alike, and only falls back to that when none is selected.
class ItemsDialog : public QFileDialog {
  public:
    using QFileDialog::QFileDialog;
    QStringList chosen;

    void accept() override {
        QAbstractItemView* view = findChild<QTreeView*>(QStringLiteral("treeView"));
        if (!view || !view->isVisible()) view = findChild<QListView*>(QStringLiteral("listView"));
        QStringList paths;
        if (view && view->selectionModel()) {
            for (const QModelIndex& index : view->selectionModel()->selectedRows()) {
                const QString name = index.data(Qt::DisplayRole).toString();
                if (!name.isEmpty()) paths << QDir(directory()).absoluteFilePath(name);
            }
        }
        if (paths.size() > 1 || (paths.size() == 1 && QFileInfo(paths.first()).isDir())) {
            chosen = paths;
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
        chosen = selectedFiles();
    }
};

}  // namespace

QList<QUrl> runItemsDialog(QWidget* parent, const QString& message) {
    ItemsDialog dialog(parent);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    speakSpanish(dialog);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setOption(QFileDialog::ReadOnly, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setWindowTitle(message);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Abrir"));
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("Cancelar"));
    dialog.setWindowModality(Qt::ApplicationModal);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
        auto* label = new QLabel(message, &dialog);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
    }
    if (dialog.exec() != QDialog::Accepted) return {};
    QList<QUrl> urls;
    for (const QString& path : dialog.chosen) urls << QUrl::fromLocalFile(path);
    return urls;
}

FolderDialog::FolderDialog(QWidget* parent, const FolderRequest& request)
    : QFileDialog(parent), allowCreate_(request.allowCreate), look_(new FolderLook(this)) {
    configureFolderDialog(*this, request);
    field_ = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!field_) return;
    // Qt's own follower of the field, which selects the rows a typed path names, and its judge
    // of the accept button: both look at the typed path on this thread.
    if (metaObject()->indexOfSlot("_q_autoCompleteFileName(QString)") >= 0) {
        disconnect(field_, SIGNAL(textChanged(QString)), this,
                   SLOT(_q_autoCompleteFileName(QString)));
    }
    if (metaObject()->indexOfSlot("_q_updateOkButton()") >= 0)
        disconnect(field_, SIGNAL(textChanged(QString)), this, SLOT(_q_updateOkButton()));
    // Qt's completer asks its file model, which looks on this thread too: the folders that
    // complete the text come from the dialog's own look.
    completions_ = new QStringListModel(this);
    auto* completer = new QCompleter(completions_, this);
    completer->setCaseSensitivity(Qt::CaseSensitive);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    field_->setCompleter(completer);
    // Typing makes the field the choice: a row clicked before no longer counts.
    connect(field_, &QLineEdit::textEdited, this, [this] {
        auto* rows = findChild<QListView*>(QStringLiteral("listView"));
        if (rows && rows->selectionModel() && rows->selectionModel()->hasSelection())
            rows->selectionModel()->clearSelection();
    });
    // Connected after Qt's own handlers, so this runs once they have judged the text.
    connect(field_, &QLineEdit::textChanged, this, &FolderDialog::followTyping);
    connect(look_, &FolderLook::found, this, &FolderDialog::take);
}

QString FolderDialog::typedPath() const {
    const QString typed = field_ ? field_->text() : QString();
    if (typed.isEmpty()) return {};
    if (typed == u'~' || typed.startsWith(QLatin1String("~/")))
        return QDir::cleanPath(QDir::homePath() + typed.mid(1));
    return QDir::cleanPath(QDir(directory().absolutePath()).absoluteFilePath(typed));
}

std::pair<QString, QString> FolderDialog::completionBase(const QString& typed) const {
    const qsizetype slash = typed.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) return {directory().absolutePath(), QString()};
    const QString head = typed.left(slash + 1);
    QString folder;
    if (head.startsWith(QLatin1String("~/"))) {
        folder = QDir::homePath() + head.mid(1);
    } else {
        folder = QDir(directory().absolutePath()).absoluteFilePath(head);
    }
    return {QDir::cleanPath(folder), head};
}

QPushButton* FolderDialog::acceptButton() const {
    auto* buttons = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    return buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
}

void FolderDialog::followTyping() {
    finding_.reset();
    acceptWhenFound_ = false;
    const QString path = typedPath();
    if (path.isEmpty()) {
        // Nothing typed: the folder shown or a row chosen, as Qt judges them.
        if (metaObject()->indexOfSlot("_q_updateOkButton()") >= 0)
            QMetaObject::invokeMethod(this, "_q_updateOkButton");
        return;
    }
    // A new folder may be chosen at once (accepting waits for the look); one to open waits.
    if (QPushButton* accept = acceptButton()) accept->setEnabled(allowCreate_);
    const QString folder = completionBase(field_->text()).first;
    look_->look(path, folder != listed_ ? std::optional<QString>(folder) : std::nullopt);
    offerCompletions();
}

void FolderDialog::take(const FolderFinding& finding) {
    if (finding.listed) {
        listed_ = *finding.listed;
        listedFolders_ = finding.folders;
        offerCompletions();
    }
    if (finding.path != typedPath()) return;
    finding_ = finding;
    if (QPushButton* accept = acceptButton()) {
        accept->setEnabled(allowCreate_ ? finding.kind != FolderFinding::Kind::Other
                                        : finding.kind == FolderFinding::Kind::Folder);
    }
    if (std::exchange(acceptWhenFound_, false)) accept();
}

void FolderDialog::offerCompletions() {
    if (!field_ || !completions_) return;
    const QString typed = field_->text();
    const auto [folder, head] = completionBase(typed);
    QStringList shown;
    if (folder == listed_) {
        // Hidden folders only for a name that starts as theirs do.
        const bool hidden = typed.mid(head.size()).startsWith(QLatin1Char('.'));
        for (const QString& name : listedFolders_)
            if (hidden || !name.startsWith(QLatin1Char('.'))) shown << head + name;
    }
    if (completions_->stringList() == shown) return;
    completions_->setStringList(shown);
    QCompleter* completer = field_->completer();
    if (!completer || !field_->hasFocus() || typed.isEmpty()) return;
    completer->setCompletionPrefix(typed);
    completer->complete();
}

void FolderDialog::accept() {
    chosen_.reset();
    const QString path = typedPath();
    if (path.isEmpty()) {
        QFileDialog::accept();
        return;
    }
    if (!finding_ || finding_->path != path) {
        // The look at the typed path is on its way: the choice is made once it is back, and
        // the button waits with it.
        acceptWhenFound_ = true;
        if (QPushButton* accept = acceptButton()) accept->setEnabled(false);
        return;
    }
    const bool folder = finding_->kind == FolderFinding::Kind::Folder;
    const bool missing = finding_->kind == FolderFinding::Kind::Missing;
    if (folder || (missing && allowCreate_)) {
        chosen_ = path;
        QDialog::accept();
        return;
    }
    if (QPushButton* accept = acceptButton()) accept->setEnabled(false);
    QMessageBox refusal(
        QMessageBox::Warning, windowTitle(),
        missing ? QStringLiteral("La carpeta «%1» no existe.").arg(visibleControls(path))
                : QStringLiteral("«%1» no es una carpeta.").arg(visibleControls(path)),
        QMessageBox::Ok, this);
    refusal.setTextFormat(Qt::PlainText);
    refusal.button(QMessageBox::Ok)->setText(QStringLiteral("Aceptar"));
    refusal.exec();
}

std::optional<QString> FolderDialog::choice() const {
    if (result() != QDialog::Accepted) return std::nullopt;
    if (chosen_) return chosen_;
    const QStringList chosen = selectedFiles();
    if (chosen.size() != 1 || chosen.first().isEmpty()) return std::nullopt;
    return chosen.first();
}

std::optional<QString> runFolderDialog(QWidget* parent, const FolderRequest& request) {
    FolderDialog dialog(parent, request);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.choice();
}

PlatformServices PlatformServices::system() {
    PlatformServices services;
    services.pickFolder = runFolderDialog;
    services.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    const Reveal reveal(QDBusConnection::sessionBus(), services.openUrl);
    services.revealFolder = [reveal](const QString& path) { reveal.showFolder(path); };
    services.revealItem = [reveal](const QString& path) { reveal.showItem(path); };
    services.revealItems = [reveal](const QStringList& paths) { reveal.showItems(paths); };
    services.pickItems = runItemsDialog;
    services.bringToFront = [](QWidget* window) {
        if (!window) return;
        window->raise();
        window->activateWindow();
    };
    services.copyText = [](const QString& text) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(text);
    };
    return services;
}

}  // namespace lumvane::app
