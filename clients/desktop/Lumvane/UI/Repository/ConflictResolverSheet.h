// The window-modal dialog that resolves one conflicted file: a pick per conflict, a result text
// the user may edit, the local, incoming and base versions, and the save; or one side whole,
// after a question that names the side it drops. It opens with the focus on «Cancelar». Once a
// result is being prepared (a pick, a typed line), closing it in any way asks first.
#pragma once

#include "Lumvane/Agent/BranchModels.h"
#include "Lumvane/UI/Parts/AISheets.h"
#include "Lumvane/UI/Parts/ViewEnvironment.h"
#include "Lumvane/UI/Repository/ConflictText.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>

#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QHBoxLayout;
class QKeyEvent;
class QScrollArea;

namespace lumvane::app {

class MenuPicker;
class SegmentedPicker;

class ConflictResolverSheet : public QDialog {
    Q_OBJECT

  public:
    using Choice = conflicttext::Choice;
    enum class Tab { result, ours, theirs, base };
    enum class Body { loading, binary, text };

    static QString rebuild(const QList<ConflictVersions::Segment>& segments,
                           const conflicttext::Choices& choices) {
        return conflicttext::rebuild(segments, choices);
    }
    static bool hasMarkers(const QString& text) { return conflicttext::hasMarkers(text); }
    // The tab with that label, none for any other text.
    static std::optional<Tab> tabFromLabel(const QString& label);

    // Starts loading the file's versions at once.
    ConflictResolverSheet(const ViewEnvironment& environment, QString path,
                          QWidget* parent = nullptr);

    const QString& path() const { return path_; }
    const QString& text() const { return text_; }
    const conflicttext::Choices& choices() const { return choices_; }
    Body body() const;
    Tab tab() const { return tab_; }

    // The controls, for tests and assistive technology.
    QPushButton* explainButton() const { return explain_; }
    QPushButton* oursButton() const { return useOurs_; }
    QPushButton* theirsButton() const { return useTheirs_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* resolveButton() const { return resolve_; }
    QPlainTextEdit* editor() const { return editor_; }
    // Under the editor while «Resultado» shows: how the keyboard leaves it.
    QLabel* editorHelp() const { return editorHelp_; }
    SegmentedPicker* tabPicker() const { return tabs_; }
    QList<MenuPicker*> conflictPickers() const { return pickers_; }
    QLabel* markerWarning() const { return warning_; }
    QLabel* note() const { return note_; }
    // The text shown in a read-only pane.
    QString paneText(Tab tab) const;
    // Shown while open; null otherwise.
    QMessageBox* confirmDialog() const { return confirm_; }
    QMessageBox* replaceDialog() const { return replace_; }
    // The question before one side is taken for the whole file.
    QMessageBox* sideDialog() const { return side_; }
    // The question before a prepared result is thrown away by closing.
    QMessageBox* closeDialog() const { return close_; }
    // Whether a pick or a typed line has made a result of the user's own.
    bool hasPreparedResult() const { return editedByHand_ || !choices_.isEmpty(); }
    AIAnswerSheet* answerSheet() const { return answer_; }

    // Where the asynchronous steps land.
    void loaded(std::optional<ConflictVersions> versions);
    void resolved(bool accepted);
    void explained(std::optional<QString> answer);

    // Escape, «Cancelar» and closing the window come here: a prepared result is dropped only
    // when the user says so.
    void reject() override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void buildTextBody(QWidget* page);
    void fillTextBody();
    void pick(int key, MenuPicker* picker, const QVariant& selection);
    void applyPick(int key, const QVariant& selection);
    void showText(const QString& text);
    void editorChanged();
    void setTab(Tab tab);
    void updateControls();
    void askToSave();
    // `strategy` is "ours" or "theirs".
    void askToUseSide(const QString& strategy);
    void askToClose();
    void startResolve(const QString& strategy, std::optional<QString> content);
    void explain();

    AppModel& model_;
    PlatformServices services_;
    QString path_;
    std::optional<ConflictVersions> versions_;
    bool notUtf8_ = false;
    conflicttext::Choices choices_;
    QString text_;
    bool editedByHand_ = false;
    bool showingText_ = false;
    Tab tab_ = Tab::result;

    QPushButton* explain_;
    QStackedWidget* body_;
    QLabel* note_;
    QScrollArea* stripArea_ = nullptr;
    QHBoxLayout* strip_ = nullptr;
    QList<MenuPicker*> pickers_;
    SegmentedPicker* tabs_ = nullptr;
    QStackedWidget* panes_ = nullptr;
    QPlainTextEdit* editor_ = nullptr;
    QLabel* editorHelp_ = nullptr;
    QList<QPlainTextEdit*> readOnly_;
    QWidget* warningRow_ = nullptr;
    QLabel* warning_ = nullptr;
    QPushButton* useOurs_;
    QPushButton* useTheirs_;
    QPushButton* cancel_;
    QPushButton* resolve_;
    QPointer<QMessageBox> confirm_;
    QPointer<QMessageBox> replace_;
    QPointer<QMessageBox> side_;
    QPointer<QMessageBox> close_;
    QPointer<AIAnswerSheet> answer_;
};

}  // namespace lumvane::app
