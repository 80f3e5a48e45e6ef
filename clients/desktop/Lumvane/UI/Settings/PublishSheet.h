// The sheet that publishes the open repository on GitHub: it asks the engine whether the
// repository can be published, offers the connection controls when no account is connected,
// takes the name, description and privacy, shows the engine's progress and ends with the new
// repository's address.
#pragma once

#include "Lumvane/Agent/PreviewAccountModels.h"
#include "Lumvane/UI/Parts/SheetFrame.h"
#include "Lumvane/UI/Parts/ViewEnvironment.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <optional>

class QCheckBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace lumvane::app {

class GitHubConnect;

// The sentence under the form: where the repository will be created and who will see it.
QString publishSummary(const QString& user, const QString& name, bool isPrivate);

class PublishSheet : public SheetFrame {
    Q_OBJECT

  public:
    // Closes itself with done(); the main window turns that into the model's flag.
    explicit PublishSheet(const ViewEnvironment& environment, QWidget* parent = nullptr);

    enum class State { Loading, NoAccount, Blocked, Form, Published };
    State state() const;
    bool publishing() const { return publishing_; }
    // The connection controls while no account is connected.
    GitHubConnect* connectControls() const;

    // Asks the engine again whether the repository can be published; the latest load wins.
    void load();
    // "Publicar": not awaited.
    void publish();
    // Escape, the window's close button and "Cancelar": while publishing they cancel the
    // engine's operation and the sheet stays; otherwise the sheet closes.
    void reject() override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QCoro::Task<void> loadNow();
    QCoro::Task<void> publishNow();
    QWidget* closingRow(const QString& title, QWidget* parent);
    void showState();
    void showForm();
    void showStage();

    AppModel& model_;
    PlatformServices services_;
    std::optional<PublishInfo> info_;
    bool publishing_ = false;
    std::optional<QString> error_;
    std::optional<QString> nameError_;
    std::optional<PublishResult> result_;
    bool loadStarted_ = false;
    // Drops the answer of a load that a newer one superseded.
    quint64 loadGeneration_ = 0;

    QWidget* loading_;
    QWidget* noAccount_;
    QWidget* blocked_;
    QLabel* blockedText_;
    QWidget* form_;
    QWidget* published_;
    QLabel* publishedText_;
    QPointer<GitHubConnect> connect_;
    QFormLayout* fields_;
    QLineEdit* name_;
    QLabel* nameErrorLabel_;
    QLineEdit* description_;
    QCheckBox* private_;
    QLabel* summary_;
    QLabel* errorLabel_;
    QWidget* progress_;
    QLabel* stage_;
    QPushButton* confirm_;
    QPushButton* finished_;
};

}  // namespace lumvane::app
