#include "Lumvane/UI/Parts/PlatformServices.h"

#include "Lumvane/UI/Parts/Reveal.h"

#include <QClipboard>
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
#include <QPushButton>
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
    : QFileDialog(parent), allowCreate_(request.allowCreate) {
    configureFolderDialog(*this, request);
    auto* field = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!field) return;
    // Qt's own follower of the field, which selects the rows a typed path names.
    constexpr const char* kRowFollower = "_q_autoCompleteFileName(QString)";
    if (metaObject()->indexOfSlot(kRowFollower) >= 0) {
        disconnect(field, SIGNAL(textChanged(QString)), this,
                   SLOT(_q_autoCompleteFileName(QString)));
    }
    // Typing makes the field the choice: a row clicked before no longer counts.
    connect(field, &QLineEdit::textEdited, this, [this] {
        if (auto* rows = findChild<QListView*>(QStringLiteral("listView")))
            if (rows->selectionModel()) rows->selectionModel()->clearSelection();
    });
    // Connected after Qt's own handlers, so this runs once they have judged the text.
    connect(field, &QLineEdit::textChanged, this, &FolderDialog::followTyping);
}

QString FolderDialog::typedPath() const {
    const auto* field = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    const QString typed = field ? field->text() : QString();
    if (typed.isEmpty()) return {};
    if (typed == u'~' || typed.startsWith(QLatin1String("~/")))
        return QDir::cleanPath(QDir::homePath() + typed.mid(1));
    return QDir::cleanPath(QDir(directory().absolutePath()).absoluteFilePath(typed));
}

void FolderDialog::followTyping() {
    // Qt offers its button only for folders that exist; a new one may be chosen too.
    if (!allowCreate_) return;
    const QString path = typedPath();
    if (path.isEmpty() || QFileInfo::exists(path)) return;
    if (auto* buttons = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")))
        if (QPushButton* accept = buttons->button(QDialogButtonBox::Open)) accept->setEnabled(true);
}

void FolderDialog::accept() {
    typedNew_.reset();
    const QString path = typedPath();
    if (allowCreate_ && !path.isEmpty() && !QFileInfo::exists(path)) {
        typedNew_ = path;
        QDialog::accept();
        return;
    }
    QFileDialog::accept();
}

std::optional<QString> FolderDialog::choice() const {
    if (result() != QDialog::Accepted) return std::nullopt;
    if (typedNew_) return typedNew_;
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
