/*
 * Offers two ways to connect a GitHub account: a device code shown in a GitHubCodeSheet, or a
 * typed token. Both take the same path: the public method ignores a repeated call, clears the old
 * error, sets its busy flag and calls showState, then a coroutine asks the model and writes the
 * outcome back. showState derives the widgets from starting_, checking_, showToken_, error_ and
 * the token text, so a change to those fields has to be followed by a call to it. The two ways
 * share error_, so starting one removes the message left by the other.
 */
#include "Lumvane/UI/Settings/GitHubConnect.h"

#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Look/BorderedProminentStyle.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/ScaledButtonStyle.h"
#include "Lumvane/UI/Look/Symbols.h"
#include "Lumvane/UI/Look/TextColor.h"
#include "Lumvane/UI/Parts/ScreenParts.h"
#include "Lumvane/UI/Parts/Spinner.h"
#include "Lumvane/UI/Parts/WebAddress.h"
#include "Lumvane/UI/Settings/GitHubCodeSheet.h"
#include "Lumvane/UI/Settings/PaneParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumvane::app {
namespace {

const QString kConnectTitle = QStringLiteral("Conectar GitHub");

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

}  // namespace

// Moves two indexes inwards and copies what lies between them. For a space, a tab, "ab c" and a
// final space, the size is 7, start stops at 2 and end at 6, so mid(2, 4) gives "ab c" with its
// inner space kept. For blanks alone start reaches end, the second loop does not run and the
// result is empty.
QString withoutEdgeBlanks(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text[start])) ++start;
    while (end > start && isBlank(text[end - 1])) --end;
    return text.mid(start, end - start);
}

GitHubConnect::GitHubConnect(AppModel& model, PlatformServices services, QWidget* parent)
    : QWidget(parent),
      model_(model),
      services_(std::move(services)),
      connect_(new QPushButton(kConnectTitle, this)),
      spinner_(new Spinner(ControlSize::Small, connect_)),
      tokenRow_(new QWidget(this)),
      token_(new QLineEdit(tokenRow_)),
      verify_(new QPushButton(QStringLiteral("Comprobar"), tokenRow_)),
      errorLabel_(new QLabel(this)) {
    setObjectName(QStringLiteral("githubConnectControls"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* buttons = new QHBoxLayout;
    connect_->setObjectName(QStringLiteral("githubConnect"));
    // The accessible name is set apart from the text because showState empties the text while the
    // spinner is up; the button keeps its name for screen readers.
    connect_->setAccessibleName(kConnectTitle);
    connect_->setAutoDefault(false);
    auto* style = new ScaledButtonStyle(new BorderedProminentStyle(lvBlue()));
    // QWidget::setStyle does not take ownership, so the button is made the style's parent and
    // deletes it along with itself.
    style->setParent(connect_);
    connect_->setStyle(style);
    setButtonSymbol(connect_, QStringLiteral("person.badge.key"), Qt::white);
    spinner_->setAccessibleName(kConnectTitle);
    // An explicit hide keeps the spinner from appearing when the button is first shown. showState
    // also reads this hidden state to tell whether the busy look is on.
    spinner_->hide();
    QObject::connect(connect_, &QPushButton::clicked, this, &GitHubConnect::start);
    buttons->addWidget(connect_);
    auto* useToken = new QPushButton(QStringLiteral("Usar un token"), this);
    useToken->setObjectName(QStringLiteral("githubUseToken"));
    useToken->setAutoDefault(false);
    useToken->setFlat(true);
    useToken->setCursor(Qt::PointingHandCursor);
    useToken->setStyleSheet(
        QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; }"));
    followAccentText(useToken, lvBlue());
    followScaledFont(useToken, TextStyle::Body);
    QObject::connect(useToken, &QPushButton::clicked, this, &GitHubConnect::toggleToken);
    buttons->addWidget(useToken);
    buttons->addStretch(1);
    column->addLayout(buttons);

    column->addWidget(paneNote(QStringLiteral("Se abre GitHub en el navegador y solo tienes que "
                                              "pegar el código que te mostramos."),
                               TextStyle::Caption1, this));

    tokenRow_->setObjectName(QStringLiteral("githubTokenRow"));
    auto* tokenLines = new QVBoxLayout(tokenRow_);
    tokenLines->setContentsMargins(0, 0, 0, 0);
    tokenLines->setSpacing(6);
    auto* tokenRow = new QHBoxLayout;
    token_->setObjectName(QStringLiteral("githubToken"));
    token_->setEchoMode(QLineEdit::Password);
    token_->setPlaceholderText(QStringLiteral("Token de GitHub"));
    token_->setAccessibleName(QStringLiteral("Token de GitHub"));
    followScaledFont(token_, TextStyle::Body);
    // Typing decides whether there is something to check, so each change of the text refreshes the
    // "Comprobar" button.
    QObject::connect(token_, &QLineEdit::textChanged, this, &GitHubConnect::showState);
    tokenRow->addWidget(token_, 1);
    verify_->setObjectName(QStringLiteral("githubVerify"));
    verify_->setAutoDefault(false);
    QObject::connect(verify_, &QPushButton::clicked, this, &GitHubConnect::verify);
    tokenRow->addWidget(verify_);
    tokenLines->addLayout(tokenRow);
    tokenLines->addWidget(paneNote(QStringLiteral("Token clásico con el permiso «repo», o "
                                                  "fine-grained con «Administration» y «Contents» "
                                                  "de escritura."),
                                   TextStyle::Caption1, tokenRow_));
    column->addWidget(tokenRow_);

    errorLabel_->setObjectName(QStringLiteral("githubError"));
    errorLabel_->setTextFormat(Qt::PlainText);
    errorLabel_->setWordWrap(true);
    followScaledFont(errorLabel_, TextStyle::Caption1);
    followAccentText(errorLabel_, lvRed());
    column->addWidget(errorLabel_);
    // Applies the initial flags: the token row and the error label start hidden and "Comprobar"
    // starts disabled.
    showState();
}

GitHubCodeSheet* GitHubConnect::codeSheet() const {
    return sheet_;
}

void GitHubConnect::start() {
    // A second call while a code is being requested is dropped, so two requests cannot overlap and
    // open two sheets.
    if (starting_) return;
    error_.reset();
    starting_ = true;
    showState();
    startAction([this] { return startNow(); });
}

QCoro::Task<void> GitHubConnect::startNow() {
    // The pane or sheet holding these controls may be deleted during the request. If so, the code
    // is dropped: nothing is copied, opened or shown.
    const QPointer<GitHubConnect> self(this);
    AppModel* model = &model_;
    const PlatformServices services = services_;
    const auto code = co_await model->githubDeviceStart();
    if (!self) co_return;
    if (!code.ok()) {
        error_ = describe(code.error());
        // Ending the busy state here brings the button back, so the user can try again with the
        // error in view.
        starting_ = false;
        showState();
        co_return;
    }
    const DeviceCode device = code.value();
    // The code is copied before the browser opens, so it is ready to paste when the page appears.
    if (services.copyText) services.copyText(device.userCode);
    // Only a web address reaches the browser; anything else opens nothing.
    const QUrl page(device.verificationUri, QUrl::StrictMode);
    if (page.isValid()) openWebAddress(services, page);
    // Over the window that shows these controls: the pane's or the publish sheet's.
    auto* sheet = new GitHubCodeSheet(*model, services, device, window());
    sheet_ = sheet;
    QObject::connect(sheet, &QDialog::finished, this, [this, sheet] {
        // Clearing the pointer on finished makes codeSheet() null at once, not only after the
        // deferred deletion. The comparison keeps an older sheet that ends late from clearing a
        // newer one.
        if (sheet_ == sheet) sheet_ = nullptr;
    });
    // open() makes the sheet window-modal and returns immediately, unlike exec(), so the lines
    // below run while the sheet is still up.
    sheet->open();
    starting_ = false;
    showState();
}

void GitHubConnect::verify() {
    // Repeats the condition that enables the button, because verify() is public and can be called
    // without a click. Text made only of spaces and tabs counts as empty.
    if (checking_ || withoutEdgeBlanks(token_->text()).isEmpty()) return;
    error_.reset();
    checking_ = true;
    showState();
    startAction([this] { return verifyNow(); });
}

QCoro::Task<void> GitHubConnect::verifyNow() {
    const QPointer<GitHubConnect> self(this);
    AppModel* model = &model_;
    // Taken before the request: the field stays editable while the check runs, and later edits do
    // not change what is being checked. The edge blanks are ignored only in the emptiness test;
    // the text is passed on as typed.
    const QString typed = token_->text();
    const auto verified = co_await model->githubUseToken(typed);
    if (!self) co_return;
    checking_ = false;
    if (verified.ok()) {
        // On success the token is wiped from the field and its row is folded away. On failure both
        // stay, so the user can correct the text. Clearing emits textChanged and so runs showState
        // once before the call below.
        token_->clear();
        showToken_ = false;
    } else {
        error_ = describe(verified.error());
    }
    showState();
}

void GitHubConnect::toggleToken() {
    showToken_ = !showToken_;
    showState();
}

void GitHubConnect::showState() {
    // Entering and leaving the busy look each happen once, on the change: the spinner's hidden
    // state records which look is on. isHidden() is used because isVisible() would also be false
    // whenever a parent is hidden.
    if (starting_) {
        // The spinner stands in for the label; the button keeps its size.
        if (spinner_->isHidden()) {
            // The size is frozen before the text and icon go, otherwise the button would shrink. A
            // button not yet on screen may not have been laid out, so its size hint is used
            // instead.
            connect_->setFixedSize(connect_->isVisible() ? connect_->size() : connect_->sizeHint());
            connect_->setText(QString());
            connect_->setIcon(QIcon());
            const QSize size = spinner_->sizeHint();
            // Centres the spinner by hand, as it is in no layout. In a button of 160 by 32 with a
            // spinner of 16 by 16 it lands at x 72 and y 8.
            spinner_->setGeometry((connect_->width() - size.width()) / 2,
                                  (connect_->height() - size.height()) / 2, size.width(),
                                  size.height());
            spinner_->show();
        }
    } else if (!spinner_->isHidden()) {
        spinner_->hide();
        connect_->setText(kConnectTitle);
        setButtonSymbol(connect_, QStringLiteral("person.badge.key"), Qt::white);
        // setFixedSize set both the minimum and the maximum, so both are released for the layout
        // to size the button again.
        connect_->setMinimumSize(0, 0);
        connect_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    connect_->setEnabled(!starting_);
    tokenRow_->setVisible(showToken_);
    verify_->setEnabled(!checking_ && !withoutEdgeBlanks(token_->text()).isEmpty());
    errorLabel_->setText(error_.value_or(QString()));
    errorLabel_->setAccessibleName(error_.value_or(QString()));
    errorLabel_->setVisible(error_.has_value());
}

}  // namespace lumvane::app
