/*
 * Lets the user choose one folder, or several items, by typing a path, picking rows or going
 * through a list of places. Every move goes through goTo(), and ShownFolder answers with signals
 * that refresh the header, the places, the status line and the current row. The typed path and the
 * selected rows exclude each other: filling one empties the other. accept() looks at the typed
 * path first, then the selected rows, then the folder shown, and updateAcceptButton() follows the
 * same order. When the answer is still on its way, accept() records what it waits for in waiting_
 * and is called again once that arrives.
 */
#include "Lumvane/UI/Parts/FolderChooser.h"

#include "Lumvane/UI/Look/ElidedLabel.h"
#include "Lumvane/UI/Look/PlainText.h"
#include "Lumvane/UI/Look/Symbols.h"
#include "Lumvane/UI/Parts/FolderListing.h"
#include "Lumvane/UI/Parts/LatestWork.h"
#include "Lumvane/UI/Parts/ShownFolder.h"
#include "Lumvane/UI/Parts/Spinner.h"
#include "Lumvane/UI/Parts/TypedPath.h"

#include <QCompleter>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>

namespace lumvane::app {

namespace {

// Each place row carries its path and whether that path is already known to be a folder. Both are
// handed to goTo() when the place is chosen.
constexpr int kPlacePath = Qt::UserRole;
constexpr int kPlaceKnownFolder = Qt::UserRole + 1;

// The row has no owner until the caller appends it to a model, which then deletes it.
QStandardItem* placeRow(const QString& name, const QString& path, const QString& symbol,
                        bool knownFolder, const QColor& tint) {
    auto* row = new QStandardItem(symbolIcon(symbol, tint), name);
    row->setData(path, kPlacePath);
    row->setData(knownFolder, kPlaceKnownFolder);
    row->setEditable(false);
    return row;
}

// For texts shown to the user only. Comparisons and moves use the path itself, never this form.
QString quoted(const QString& path) {
    return visibleControls(path);
}

// Where the chooser opens: the folder asked for, read from the home folder ("~" included) when
// it is no full path; else the home folder. (The working folder is no place to read it from:
// finding that folder's path is a look at it.)
QString startFolder(const QString& asked) {
    // With a home of /home/u, "~/docs" loses its "~" and becomes /home/u/docs, plain "docs" gives
    // the same, and /srv stays /srv.
    const QString home = QDir::homePath();
    if (asked.isEmpty() || asked == u'~') return home;
    if (asked.startsWith(QLatin1String("~/"))) return home + asked.mid(1);
    return QDir(home).absoluteFilePath(asked);
}

}  // namespace

// Creating folders is offered only when one folder is chosen, even if the request allows it for
// items. The signals are connected before the first goTo(), so that move is followed like any
// later one.
FolderChooser::FolderChooser(QWidget* parent, const FolderRequest& request, Choosing choosing)
    : QDialog(parent),
      choosing_(choosing),
      allowCreate_(request.allowCreate && choosing == Choosing::OneFolder),
      shown_(new ShownFolder(choosing == Choosing::Items, this)),
      typed_(new TypedPath(choosing == Choosing::Items, this)),
      placesWork_(new LatestWork(this)),
      placeRows_(new QStandardItemModel(this)) {
    setObjectName(QStringLiteral("folderChooser"));
    setWindowTitle(request.message);
    setWindowModality(Qt::ApplicationModal);
    resize(820, 560);
    const bool items = choosing_ == Choosing::Items;

    auto* message = new QLabel(request.message, this);
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);

    up_ = new QPushButton(QStringLiteral("Subir"), this);
    up_->setObjectName(QStringLiteral("upButton"));
    up_->setAccessibleName(QStringLiteral("Subir"));
    up_->setAccessibleDescription(
        QStringLiteral("Muestra la carpeta que contiene esta (Alt+Flecha arriba)"));
    // Push buttons in a dialog are auto-default, so a focused one would take Enter from the accept
    // button. The other secondary buttons turn this off too.
    up_->setAutoDefault(false);
    setButtonSymbol(up_, QStringLiteral("arrow.up"));
    where_ = new MiddleElidedLabel(this);
    where_->setObjectName(QStringLiteral("shownFolder"));
    where_->setTextFormat(Qt::PlainText);

    // Created without a parent: adding its row to the dialog's layout gives it one.
    auto* fieldLabel = new QLabel(items ? QStringLiteral("Nombre:") : QStringLiteral("Carpeta:"));
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("pathField"));
    field_->setAccessibleName(items ? QStringLiteral("Nombre o ruta del archivo")
                                    : QStringLiteral("Nombre o ruta de la carpeta"));
    field_->setPlaceholderText(QStringLiteral("Escribe una ruta o elige en la lista"));
    fieldLabel->setBuddy(field_);
    auto* completer = new QCompleter(typed_->completions(), this);
    completer->setCaseSensitivity(Qt::CaseSensitive);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    field_->setCompleter(completer);

    places_ = new QListView(this);
    places_->setObjectName(QStringLiteral("places"));
    places_->setAccessibleName(QStringLiteral("Lugares"));
    places_->setModel(placeRows_);
    places_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    places_->setSelectionMode(QAbstractItemView::SingleSelection);
    places_->setMinimumWidth(150);
    places_->setMaximumWidth(220);
    places_->installEventFilter(this);

    entries_ = new QTreeView(this);
    entries_->setObjectName(QStringLiteral("entries"));
    entries_->setAccessibleName(QStringLiteral("Contenido de la carpeta"));
    entries_->setModel(shown_->entries());
    entries_->setRootIsDecorated(false);
    entries_->setItemsExpandable(false);
    // Lets the view measure one row instead of all of them, which matters in folders with many
    // entries.
    entries_->setUniformRowHeights(true);
    entries_->setAllColumnsShowFocus(true);
    entries_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    entries_->setSelectionBehavior(QAbstractItemView::SelectRows);
    entries_->setSelectionMode(items ? QAbstractItemView::ExtendedSelection
                                     : QAbstractItemView::SingleSelection);
    entries_->header()->setStretchLastSection(false);
    entries_->header()->setSectionResizeMode(EntryRows::Name, QHeaderView::Stretch);
    entries_->header()->resizeSection(EntryRows::Type, 150);
    entries_->header()->resizeSection(EntryRows::Modified, 150);
    if (items) entries_->header()->resizeSection(EntryRows::Size, 90);
    entries_->installEventFilter(this);

    spinner_ = new Spinner(ControlSize::Mini, this);
    spinner_->setAccessibleName(QStringLiteral("Cargando la carpeta"));
    spinner_->hide();
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));
    // The status line quotes paths, and a name that looks like markup would otherwise be shown as
    // rich text.
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);

    auto* cancel = new QPushButton(QStringLiteral("Cancelar"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAutoDefault(false);
    acceptButton_ = new QPushButton(request.acceptLabel, this);
    acceptButton_->setObjectName(QStringLiteral("acceptButton"));
    acceptButton_->setDefault(true);
    // Without permission to create, newFolder_ stays null, so the layout, the tab order and the
    // connections below each test it.
    if (allowCreate_) {
        newFolder_ = new QPushButton(QStringLiteral("Nueva carpeta…"), this);
        newFolder_->setObjectName(QStringLiteral("newFolderButton"));
        newFolder_->setAutoDefault(false);
    }

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(message);
    auto* whereRow = new QHBoxLayout;
    whereRow->addWidget(up_);
    whereRow->addWidget(where_, 1);
    layout->addLayout(whereRow);
    auto* fieldRow = new QHBoxLayout;
    fieldRow->addWidget(fieldLabel);
    fieldRow->addWidget(field_, 1);
    layout->addLayout(fieldRow);
    auto* lists = new QHBoxLayout;
    lists->addWidget(places_);
    lists->addWidget(entries_, 1);
    layout->addLayout(lists, 1);
    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(spinner_);
    statusRow->addWidget(status_, 1);
    layout->addLayout(statusRow);
    auto* buttonRow = new QHBoxLayout;
    if (newFolder_) buttonRow->addWidget(newFolder_);
    buttonRow->addStretch(1);
    buttonRow->addWidget(cancel);
    buttonRow->addWidget(acceptButton_);
    layout->addLayout(buttonRow);

    // Field, list, places, then the buttons.
    QWidget::setTabOrder(field_, entries_);
    QWidget::setTabOrder(entries_, places_);
    QWidget::setTabOrder(places_, up_);
    QWidget* last = up_;
    for (QWidget* button : {static_cast<QWidget*>(newFolder_), static_cast<QWidget*>(cancel),
                            static_cast<QWidget*>(acceptButton_)}) {
        // When there is no new-folder button the chain goes straight from up_ to cancel, since
        // `last` moves on only past real buttons.
        if (!button) continue;
        QWidget::setTabOrder(last, button);
        last = button;
    }
    field_->setFocus();

    connect(up_, &QPushButton::clicked, this, &FolderChooser::goUp);
    auto* upKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Up), this);
    connect(upKey, &QShortcut::activated, this, &FolderChooser::goUp);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(acceptButton_, &QPushButton::clicked, this, &FolderChooser::accept);
    if (newFolder_) connect(newFolder_, &QPushButton::clicked, this, &FolderChooser::askNewFolder);
    // Covers activation by mouse. Enter on a row is caught earlier by eventFilter(), which calls
    // enter() itself, so one key press does not enter twice.
    connect(entries_, &QAbstractItemView::activated, this, &FolderChooser::enter);
    // setModel() gives a view a new selection model, so this connection has to come after it.
    connect(entries_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &FolderChooser::followSelection);
    connect(places_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &FolderChooser::placeChosen);
    // Typing makes the field the choice: a row chosen before no longer counts.
    connect(field_, &QLineEdit::textEdited, this,
            [this] { entries_->selectionModel()->clearSelection(); });
    // Unlike textEdited above, textChanged also fires when the code clears the field. That lets
    // followSelection() empty the field without losing the row just selected, while the typed path
    // is still brought up to date.
    connect(field_, &QLineEdit::textChanged, this, &FolderChooser::followTyping);
    connect(typed_, &TypedPath::found, this, &FolderChooser::takeFinding);
    connect(typed_, &TypedPath::completionsChanged, this, &FolderChooser::offerCompletions);
    connect(shown_, &ShownFolder::moved, this, &FolderChooser::showMoved);
    connect(shown_, &ShownFolder::listed, this, &FolderChooser::showListed);
    connect(shown_, &ShownFolder::folderMade, this, &FolderChooser::takeMadeFolder);

    const QColor tint = palette().color(QPalette::Text);
    // The home folder is listed at once, without waiting for the mounted places. It is marked as
    // not known to be a folder because nothing here has looked at it.
    placeRows_->appendRow(placeRow(QStringLiteral("Carpeta personal"), QDir::homePath(),
                                   QStringLiteral("house"), false, tint));
    placesWork_->run(
        [](const LatestWork::Overtaken&) { return mountedPlaces(mountRoots()); },
        [this, tint](const QList<Place>& found) {
            for (const Place& place : found) {
                placeRows_->appendRow(placeRow(
                    place.name, place.path,
                    place.network ? QStringLiteral("server.rack") : QStringLiteral("folder"), true,
                    tint));
            }
            // The folder shown may be one of the places just added, so the highlighted row is
            // worked out again.
            showPlaces();
        });

    goTo(startFolder(request.startDirectory));
}

// Empty after a cancel, and also when items are chosen, because accept() then fills only
// chosenItems_.
std::optional<QString> FolderChooser::choice() const {
    if (result() != QDialog::Accepted) return std::nullopt;
    return chosen_;
}

QStringList FolderChooser::chosenItems() const {
    return result() == QDialog::Accepted ? chosenItems_ : QStringList();
}

QString FolderChooser::folder() const {
    return shown_->path();
}

// `rowWanted` names the entry to make current once the folder is listed; empty means the first
// row. Any move drops a pending accept, so a late answer cannot close the dialog with a folder the
// user has left.
void FolderChooser::goTo(const QString& path, bool knownFolder, const QString& rowWanted) {
    waiting_ = Waiting::Nothing;
    rowWanted_ = rowWanted;
    rowWantedChosen_ = false;
    // A name typed for the folder left would name another here.
    field_->clear();
    shown_->goTo(path, knownFolder);
}

// The last part of the path left becomes the wanted row: going up from /srv/data asks for "data"
// in /srv. Enter then leads straight back down.
void FolderChooser::goUp() {
    const QString parent = shown_->parentPath();
    if (parent.isEmpty()) return;
    // The folder holding a folder is one; the one holding a path not found may not be.
    goTo(parent, shown_->knownFolder(), shown_->path().section(u'/', -1));
}

// A folder is opened and never chosen here, even if other rows are selected. A file accepts the
// whole selection.
void FolderChooser::enter(const QModelIndex& index) {
    if (!index.isValid()) return;
    const int row = index.row();
    if (shown_->entries()->entry(row).folder) {
        goTo(shown_->pathOf(row), true);
        return;
    }
    // A file (items only): the rows chosen, this one among them.
    QItemSelectionModel* selection = entries_->selectionModel();
    // Adds the row to the selection instead of replacing it, so files selected earlier are still
    // chosen with it.
    if (!selection->isRowSelected(row, {}))
        selection->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    accept();
}

// Runs when the folder changes, before its rows are in. followTyping() is called directly because
// clearing an already empty field emits no textChanged, and a relative name must be read against
// the new folder.
void FolderChooser::showMoved() {
    where_->setText(quoted(shown_->path()));
    where_->setAccessibleName(QStringLiteral("Carpeta mostrada: ") + quoted(shown_->path()));
    up_->setEnabled(!shown_->parentPath().isEmpty());
    status_->setText(QStringLiteral("Cargando la carpeta…"));
    spinner_->show();
    showPlaces();
    // The field reads against the folder shown.
    followTyping();
}

void FolderChooser::showListed() {
    spinner_->hide();
    const QString path = quoted(shown_->path());
    switch (shown_->state()) {
        case ShownFolder::State::Loading:
            // Returns before rowWanted_ and waiting_ are used up, so they are still there when the
            // real result comes.
            return;
        case ShownFolder::State::Listed:
            if (shown_->entries()->rowCount() > 0) {
                status_->clear();
            } else {
                status_->setText(choosing_ == Choosing::Items
                                     ? QStringLiteral("Esta carpeta está vacía.")
                                     : QStringLiteral("No hay carpetas aquí."));
            }
            break;
        case ShownFolder::State::Missing:
            status_->setText(QStringLiteral("La carpeta «%1» no existe.").arg(path));
            break;
        case ShownFolder::State::NotFolder:
            status_->setText(QStringLiteral("«%1» no es una carpeta.").arg(path));
            break;
        case ShownFolder::State::Unreadable:
            status_->setText(QStringLiteral("No se puede leer la carpeta «%1».").arg(path));
            break;
    }
    // A wanted row that is not in the listing gives -1 and falls back to row 0. In an empty folder
    // 0 < 0 fails and no row is touched.
    const int wanted = rowWanted_.isEmpty() ? -1 : shown_->entries()->rowOf(rowWanted_);
    const int current = wanted >= 0 ? wanted : 0;
    if (current < shown_->entries()->rowCount()) {
        const QModelIndex at = shown_->entries()->index(current, 0);
        // A row wanted after going up only becomes current: selecting it would make accept()
        // choose it instead of the folder shown. Only a folder just created is selected as well.
        entries_->selectionModel()->setCurrentIndex(
            at, wanted >= 0 && rowWantedChosen_
                    ? QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows
                    : QItemSelectionModel::NoUpdate);
        entries_->scrollTo(at);
    }
    rowWanted_.clear();
    rowWantedChosen_ = false;
    updateAcceptButton();
    // waiting_ must be cleared first, because accept() returns at once while something is awaited.
    // The state is no longer Loading here, so accept() cannot start the same wait again.
    if (waiting_ == Waiting::Listing) {
        waiting_ = Waiting::Nothing;
        accept();
    }
}

// Selecting a row emits selectionChanged, which would reach placeChosen() as if the user had
// clicked. followingPlaces_ is set for the length of the update to keep it from acting.
void FolderChooser::showPlaces() {
    // The place shown is the chosen row; none when the folder shown is no place.
    followingPlaces_ = true;
    QItemSelectionModel* selection = places_->selectionModel();
    selection->clearSelection();
    for (int row = 0; row < placeRows_->rowCount(); ++row) {
        const QModelIndex at = placeRows_->index(row, 0);
        if (at.data(kPlacePath).toString() == shown_->path()) {
            selection->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect);
            break;
        }
    }
    followingPlaces_ = false;
}

void FolderChooser::placeChosen() {
    if (followingPlaces_) return;
    const QModelIndexList chosen = places_->selectionModel()->selectedRows();
    if (chosen.isEmpty()) return;
    const QString path = chosen.first().data(kPlacePath).toString();
    // Picking the place already shown does nothing, so the field and the rows stay as they are.
    if (path != shown_->path()) goTo(path, chosen.first().data(kPlaceKnownFolder).toBool());
}

void FolderChooser::followTyping() {
    // An accept waiting on the typed path was meant for the old text, so editing cancels it. A
    // wait for the folder's listing is kept.
    if (waiting_ == Waiting::TypedLook) waiting_ = Waiting::Nothing;
    typed_->follow(field_->text(), shown_->path());
    updateAcceptButton();
}

// The test for selected rows matters: typing clears the selection, which calls this too, and
// without the test the text being typed would be wiped.
void FolderChooser::followSelection() {
    // Choosing a row makes it the choice: a path typed before no longer counts.
    if (!chosenRows().isEmpty() && !field_->text().isEmpty()) field_->clear();
    updateAcceptButton();
}

// The finding is already stored in typed_, so the second accept() reads it instead of waiting
// again.
void FolderChooser::takeFinding() {
    updateAcceptButton();
    if (waiting_ != Waiting::TypedLook) return;
    waiting_ = Waiting::Nothing;
    accept();
}

// Completions can arrive after the user has left or emptied the field, and the popup must not open
// then. The prefix is set again so the new list is filtered by the current text.
void FolderChooser::offerCompletions() {
    QCompleter* completer = field_->completer();
    const QString typed = field_->text();
    if (!completer || !field_->hasFocus() || typed.isEmpty()) return;
    completer->setCompletionPrefix(typed);
    completer->complete();
}

// Disabled during any wait. A typed path hides the rows and the folder shown, even when it cannot
// be accepted itself. For items, an empty field and no selected rows leave the button off.
void FolderChooser::updateAcceptButton() {
    bool enabled = false;
    const std::optional<FolderFinding>& finding = typed_->finding();
    if (waiting_ != Waiting::Nothing) {
        enabled = false;
    } else if (!typed_->path().isEmpty()) {
        if (choosing_ == Choosing::Items) {
            enabled = finding && finding->kind != FolderFinding::Kind::Missing;
        } else if (allowCreate_) {
            // A new folder may be chosen at once: accepting waits for the look.
            enabled = !finding || finding->kind != FolderFinding::Kind::Other;
        } else {
            enabled = finding && finding->kind == FolderFinding::Kind::Folder;
        }
    } else if (!chosenRows().isEmpty()) {
        enabled = true;
    } else if (choosing_ == Choosing::OneFolder) {
        // Also enabled while the folder loads, since accept() can wait for the listing.
        enabled = shown_->knownFolder() || shown_->state() == ShownFolder::State::Loading;
    }
    acceptButton_->setEnabled(enabled);
}

QList<int> FolderChooser::chosenRows() const {
    QList<int> rows;
    for (const QModelIndex& index : entries_->selectionModel()->selectedRows()) rows << index.row();
    // The selection model may list rows in the order they were picked; sorting turns 5, 2 into 2,
    // 5, so the chosen items follow the list from top to bottom.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Either closes the dialog with a choice, moves to a folder, starts a wait, refuses with a
// message, or does nothing. Only the calls to QDialog::accept() close it.
void FolderChooser::accept() {
    if (waiting_ != Waiting::Nothing) return;
    // Drops what an earlier attempt left, so only the attempt that closes the dialog fills the
    // result.
    chosen_.reset();
    chosenItems_.clear();
    const QString path = typed_->path();
    if (!path.isEmpty()) {
        const std::optional<FolderFinding>& finding = typed_->finding();
        if (!finding) {
            // The look at the typed path is on its way: the choice is made once it is back,
            // and the button waits with it.
            waiting_ = Waiting::TypedLook;
            updateAcceptButton();
            return;
        }
        const bool folder = finding->kind == FolderFinding::Kind::Folder;
        const bool missing = finding->kind == FolderFinding::Kind::Missing;
        if (choosing_ == Choosing::Items) {
            if (folder) {
                // When choosing items, a typed folder is opened, not chosen. `path` is a copy and
                // survives goTo() clearing the field it came from.
                goTo(path, true);
            } else if (!missing) {
                chosenItems_ = {path};
                QDialog::accept();
            } else {
                refuse(QStringLiteral("«%1» no existe.").arg(quoted(path)));
            }
            return;
        }
        // A missing folder is a valid answer when creating is allowed. It is returned as a path
        // and not created here.
        if (folder || (missing && allowCreate_)) {
            chosen_ = path;
            QDialog::accept();
            return;
        }
        refuse(missing ? QStringLiteral("La carpeta «%1» no existe.").arg(quoted(path))
                       : QStringLiteral("«%1» no es una carpeta.").arg(quoted(path)));
        return;
    }
    const QList<int> rows = chosenRows();
    if (!rows.isEmpty()) {
        if (choosing_ == Choosing::Items) {
            for (const int row : rows) chosenItems_ << shown_->pathOf(row);
        } else {
            // One-folder mode allows a single selected row, so the first is the only one.
            chosen_ = shown_->pathOf(rows.first());
        }
        QDialog::accept();
        return;
    }
    if (choosing_ == Choosing::Items) return;
    // A folder already known to be one needs no listing, so it can be chosen while its rows still
    // load.
    if (shown_->knownFolder()) {
        chosen_ = shown_->path();
        QDialog::accept();
        return;
    }
    if (shown_->state() == ShownFolder::State::Loading) {
        waiting_ = Waiting::Listing;
        updateAcceptButton();
        return;
    }
    // The listing has failed by now, and the status line already holds the reason showListed()
    // wrote.
    refuse(status_->text());
}

// exec() runs its own event loop, so findings and listings may arrive while the message is open.
// The button is therefore worked out anew afterwards rather than put back to its earlier state.
void FolderChooser::refuse(const QString& text) {
    acceptButton_->setEnabled(false);
    QMessageBox refusal(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
    refusal.setTextFormat(Qt::PlainText);
    refusal.button(QMessageBox::Ok)->setText(QStringLiteral("Aceptar"));
    refusal.exec();
    updateAcceptButton();
}

void FolderChooser::askNewFolder() {
    QInputDialog ask(this);
    ask.setObjectName(QStringLiteral("newFolderName"));
    ask.setWindowTitle(QStringLiteral("Nueva carpeta"));
    ask.setLabelText(QStringLiteral("Nombre de la carpeta nueva:"));
    ask.setOkButtonText(QStringLiteral("Crear"));
    ask.setCancelButtonText(QStringLiteral("Cancelar"));
    ask.setTextValue(QStringLiteral("Carpeta nueva"));
    if (ask.exec() != QDialog::Accepted) return;
    const QString name = ask.textValue().trimmed();
    if (name.isEmpty()) return;
    // A slash would make the name a path into another folder, and the new folder is meant for the
    // one shown.
    if (name.contains(u'/')) {
        refuse(QStringLiteral("El nombre de una carpeta no puede llevar «/»."));
        return;
    }
    // The result comes back through takeMadeFolder().
    shown_->makeFolder(name);
}

// `error` is an errno value, with 0 for success. Failures are reported even if the user has moved
// on, so the messages name the parent folder.
void FolderChooser::takeMadeFolder(const QString& parent, const QString& name, int error) {
    if (error == 0) {
        // If another folder is shown by now, the new one has no row to select, and reloading would
        // be pointless.
        if (parent != shown_->path()) return;
        // Shown among the rows, chosen.
        rowWanted_ = name;
        rowWantedChosen_ = true;
        // reload() rather than goTo(), which would reset the wanted row just set and clear the
        // field.
        shown_->reload();
        return;
    }
    const QString where = quoted(parent);
    if (error == EEXIST) {
        refuse(QStringLiteral("Ya hay algo llamado «%1» en «%2».").arg(quoted(name), where));
    } else if (error == EACCES || error == EPERM || error == EROFS) {
        refuse(QStringLiteral("No tienes permiso para crear carpetas en «%1».").arg(where));
    } else {
        refuse(
            QStringLiteral("No se pudo crear la carpeta «%1» en «%2».").arg(quoted(name), where));
    }
}

// Handles Enter and Backspace for the two lists before they see them. Returning true ends the key
// there; other keys return false and reach the list as usual.
bool FolderChooser::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || (watched != entries_ && watched != places_))
        return QDialog::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        // Enters the row's folder, whatever the modifiers: the list would pass the key on to
        // the dialog, whose default button would then choose as well.
        if (watched == entries_) {
            enter(entries_->currentIndex());
        } else if (const QModelIndex at = places_->currentIndex(); at.isValid()) {
            goTo(at.data(kPlacePath).toString(), at.data(kPlaceKnownFolder).toBool());
        }
        return true;
    }
    // Backspace goes up only without modifiers. The keypad flag is masked out because it tells
    // where the key sits, not that another key is held.
    if (key->key() == Qt::Key_Backspace && !(key->modifiers() & ~Qt::KeypadModifier)) {
        goUp();
        return true;
    }
    return false;
}

}  // namespace lumvane::app
