// The app's own chooser, in place of Qt's file dialog: one folder (the folder panels, a clone's
// destination) or several files and folders at once (attached to a chat). Qt's dialog looks at
// each folder entered on the window's thread, which held the window for a moment per folder on
// a share far away; this one never looks there. Listing a folder, the look at each entry, the
// check of a typed path, the places beside the list and making a folder all run off the
// window's thread (ShownFolder, TypedPath, LatestWork); only the latest look matters, a slow
// one shows «Cargando la carpeta…», and the user may go elsewhere or close the dialog at once.
//
// Its controls, in Tab order: the path field (a path typed there is the choice), the list of
// the folder's entries (Enter or a double click enters a folder, Backspace goes up), the places
// (the home folder, the disks and shares mounted for the user), «Subir» (also Alt+Up), «Nueva
// carpeta…» where the request allows new folders, «Cancelar» and the accept button.
#pragma once

#include "Lumvane/UI/Parts/PlatformServices.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QModelIndex;
class QPushButton;
class QStandardItemModel;
class QTreeView;

namespace lumvane::app {

class LatestWork;
class MiddleElidedLabel;
class ShownFolder;
class Spinner;
class TypedPath;

enum class Choosing {
    OneFolder,  // one folder: a typed one, a row chosen, else the folder shown
    Items,      // existing files and folders, several at once
};

class FolderChooser : public QDialog {
    Q_OBJECT

  public:
    FolderChooser(QWidget* parent, const FolderRequest& request,
                  Choosing choosing = Choosing::OneFolder);

    // The folder chosen once accepted (one folder); none before, or when cancelled.
    std::optional<QString> choice() const;
    // The files and folders chosen once accepted (items); empty when cancelled.
    QStringList chosenItems() const;
    // The folder shown.
    QString folder() const;

    void accept() override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // What the accept button waits for before it decides.
    enum class Waiting { Nothing, TypedLook, Listing };

    void goTo(const QString& path, bool knownFolder = false, const QString& rowWanted = {});
    void goUp();
    void enter(const QModelIndex& index);
    void showMoved();
    void showListed();
    void showPlaces();
    void placeChosen();
    void followTyping();
    void followSelection();
    void takeFinding();
    void offerCompletions();
    void askNewFolder();
    void takeMadeFolder(const QString& parent, const QString& name, int error);
    void updateAcceptButton();
    void refuse(const QString& text);
    QList<int> chosenRows() const;

    Choosing choosing_;
    bool allowCreate_;
    ShownFolder* shown_;
    TypedPath* typed_;
    LatestWork* placesWork_;
    QStandardItemModel* placeRows_;
    QLineEdit* field_ = nullptr;
    QTreeView* entries_ = nullptr;
    QListView* places_ = nullptr;
    MiddleElidedLabel* where_ = nullptr;
    Spinner* spinner_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* up_ = nullptr;
    QPushButton* newFolder_ = nullptr;
    QPushButton* acceptButton_ = nullptr;
    Waiting waiting_ = Waiting::Nothing;
    // The row to make current once the folder is listed (the folder just left, one just made),
    // and whether it is chosen too.
    QString rowWanted_;
    bool rowWantedChosen_ = false;
    // Set while the places follow the folder shown, which is no choice of a place.
    bool followingPlaces_ = false;
    std::optional<QString> chosen_;
    QStringList chosenItems_;
};

}  // namespace lumvane::app
