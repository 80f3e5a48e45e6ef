/*
 * Shows a device code and waits until the sign-in is confirmed, fails or is cancelled. The first
 * show starts one wait through the model; success closes the sheet, while a failure fills error_,
 * which replaces the waiting row with red text and relabels the close button. Handlers change
 * copied_ or error_ and then call showState, which writes both to the widgets. accept and reject
 * both end in the finished signal, whose handler cancels the login and schedules deletion, so the
 * sheet has to live on the heap and must not be used once it has closed.
 */
#include "Lumvane/UI/Settings/GitHubCodeSheet.h"

#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/TextColor.h"
#include "Lumvane/UI/Look/TextScale.h"
#include "Lumvane/UI/Parts/ScreenParts.h"
#include "Lumvane/UI/Parts/Spinner.h"
#include "Lumvane/UI/Parts/WebAddress.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumvane::app {
namespace {

// The user code: the fixed-width system font, semibold, 34 × the text scale.
QFont userCodeFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The hint and the fixed pitch steer Qt's font matching towards another monospaced face if the
    // system family cannot be used.
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setWeight(QFont::DemiBold);
    font.setPixelSize(scaledSize(34, TextScale::shared().factor()));
    return font;
}

}  // namespace

GitHubCodeSheet::GitHubCodeSheet(AppModel& model, PlatformServices services, DeviceCode code,
                                 QWidget* parent)
    : SheetFrame(16, parent),
      model_(model),
      services_(std::move(services)),
      code_(std::move(code)),
      copy_(new QPushButton(QStringLiteral("Copiar código"), this)),
      errorLabel_(new QLabel(this)),
      waiting_(new QWidget(this)),
      close_(new QPushButton(this)) {
    setObjectName(QStringLiteral("githubCodeSheet"));
    setWindowTitle(QStringLiteral("Conectar GitHub"));
    setFixedWidth(420);
    column()->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    QLabel* title = heading(QStringLiteral("Conectar GitHub"), this);
    title->setAlignment(Qt::AlignHCenter);
    column()->addWidget(title, 0, Qt::AlignHCenter);
    QLabel* instruction = secondaryText(QStringLiteral("Pega este código en la página de GitHub "
                                                       "que se ha abierto (ya está copiado):"),
                                        this);
    instruction->setAlignment(Qt::AlignHCenter);
    column()->addWidget(instruction);

    auto* userCode = new QLabel(code_.userCode, this);
    userCode->setObjectName(QStringLiteral("githubUserCode"));
    // QLabel guesses the format by default; plain text shows the code character by character, even
    // if it held something like markup.
    userCode->setTextFormat(Qt::PlainText);
    userCode->setAccessibleName(code_.userCode);
    userCode->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    userCode->setFont(userCodeFont());
    // The label is the connection's context object, so the connection ends with it and the lambda
    // cannot run on a deleted label. The font is rebuilt from the new factor instead of rescaling
    // the current one, so rounding does not add up.
    QObject::connect(&TextScale::shared(), &TextScale::factorChanged, userCode,
                     [userCode] { userCode->setFont(userCodeFont()); });
    column()->addWidget(userCode, 0, Qt::AlignHCenter);

    auto* buttons = new QHBoxLayout;
    copy_->setObjectName(QStringLiteral("githubCopyCode"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Return would then
    // press one of them. The three buttons here switch that off.
    copy_->setAutoDefault(false);
    QObject::connect(copy_, &QPushButton::clicked, this, [this] {
        if (services_.copyText) services_.copyText(code_.userCode);
        copied_ = true;
        showState();
    });
    buttons->addWidget(copy_);
    auto* open = new QPushButton(QStringLiteral("Abrir GitHub"), this);
    open->setObjectName(QStringLiteral("githubOpenPage"));
    open->setAutoDefault(false);
    QObject::connect(open, &QPushButton::clicked, this, [this] {
        // An empty or malformed address gives an invalid QUrl under StrictMode, and the click then
        // does nothing.
        const QUrl page(code_.verificationUri, QUrl::StrictMode);
        if (page.isValid()) openWebAddress(services_, page);
    });
    buttons->addWidget(open);
    column()->addLayout(buttons);
    column()->setAlignment(buttons, Qt::AlignHCenter);

    errorLabel_->setObjectName(QStringLiteral("githubCodeError"));
    errorLabel_->setTextFormat(Qt::PlainText);
    errorLabel_->setWordWrap(true);
    errorLabel_->setAlignment(Qt::AlignHCenter);
    followAccentText(errorLabel_, lvRed());
    column()->addWidget(errorLabel_);

    waiting_->setObjectName(QStringLiteral("githubCodeWaiting"));
    auto* waitingRow = new QHBoxLayout(waiting_);
    waitingRow->setContentsMargins(0, 0, 0, 0);
    waitingRow->setSpacing(6);
    auto* spinner = new Spinner(ControlSize::Small, waiting_);
    spinner->setAccessibleName(QStringLiteral("Esperando confirmación…"));
    waitingRow->addWidget(spinner);
    QLabel* waitingText = secondaryText(QStringLiteral("Esperando confirmación…"), waiting_);
    waitingText->setWordWrap(false);
    waitingRow->addWidget(waitingText);
    column()->addWidget(waiting_, 0, Qt::AlignHCenter);

    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch(1);
    // The button was created without a label: showState, called at the end of the constructor,
    // gives it "Cancelar" or "Cerrar".
    close_->setObjectName(QStringLiteral("githubCodeClose"));
    close_->setAutoDefault(false);
    QObject::connect(close_, &QPushButton::clicked, this, &GitHubCodeSheet::reject);
    closeRow->addWidget(close_);
    column()->addLayout(closeRow);

    // However the sheet goes, a wait still registered is cancelled; after its end nothing is
    // sent.
    QObject::connect(this, &QDialog::finished, this, [this] {
        model_.cancelGitHubLogin();
        // Deletion waits for the event loop because finished is emitted from inside accept or
        // reject, which still run on this object, sometimes with waitNow further up the stack.
        deleteLater();
    });
    showState();
}

void GitHubCodeSheet::reject() {
    // The wait is cancelled before the dialog closes. The finished handler then asks for the same
    // cancellation again, so cancelGitHubLogin is called twice on this path and has to tolerate
    // that.
    model_.cancelGitHubLogin();
    SheetFrame::reject();
}

void GitHubCodeSheet::showEvent(QShowEvent* event) {
    SheetFrame::showEvent(event);
    // A dialog can get several show events, for example after being hidden and shown again. The
    // flag is set before the action starts, so one sheet asks for one wait.
    if (waitStarted_) return;
    waitStarted_ = true;
    startAction([this] { return waitNow(); });
}

QCoro::Task<void> GitHubCodeSheet::waitNow() {
    // The sheet may be closed and deleted while the request is pending. The QPointer lives in the
    // coroutine frame and turns null in that case, so it has to be tested before a member is
    // touched after the co_await.
    const QPointer<GitHubCodeSheet> self(this);
    AppModel* model = &model_;
    const auto waited = co_await model->githubDeviceWait();
    // A closed sheet stays alive until its deferred deletion runs, so self alone is not enough: a
    // hidden sheet must neither be accepted nor show an error.
    if (!self || !isVisible()) co_return;
    if (waited.ok()) {
        // The browser had the focus: the app comes back before the sheet goes.
        QWidget* window = parentWidget() ? parentWidget()->window() : this;
        if (services_.bringToFront) services_.bringToFront(window);
        // This emits finished, which schedules deletion of the sheet, so the coroutine returns
        // straight afterwards.
        accept();
        co_return;
    }
    // The pointer is null when the error is not an AgentError; such an error skips the
    // cancellation test and is described to the user like the rest.
    const AgentError* agent = asAgentError(waited.error());
    // The answer to a cancellation the user asked for.
    if (agent && agent->kind == QStringLiteral("CANCELLED")) co_return;
    error_ = describe(waited.error());
    showState();
}

// Rebuilds the variable parts from copied_ and error_. The error label and the waiting row exclude
// each other: with no error the row shows and the button reads "Cancelar"; with one, the label
// shows and the button reads "Cerrar".
void GitHubCodeSheet::showState() {
    copy_->setText(copied_ ? QStringLiteral("Copiado") : QStringLiteral("Copiar código"));
    close_->setText(error_ ? QStringLiteral("Cerrar") : QStringLiteral("Cancelar"));
    errorLabel_->setText(error_.value_or(QString()));
    errorLabel_->setAccessibleName(error_.value_or(QString()));
    errorLabel_->setVisible(error_.has_value());
    waiting_->setVisible(!error_.has_value());
    // Showing or hiding the error changes the height the content needs; the width stays fixed at
    // 420.
    adjustSize();
}

}  // namespace lumvane::app
