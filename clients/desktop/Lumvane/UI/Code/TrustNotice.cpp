/*
 * Shows a card with a warning and a button for as long as the chat's state reports untrusted
 * settings. setChat() picks the chat to follow, and its stateChanged signal drives update(), which
 * shows or hides the card. A click runs trust(), which disables the button and starts send(), a
 * coroutine that makes the request and enables the button again.
 */
#include "Lumvane/UI/Code/TrustNotice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Lumvane/AppModel.h"
#include "Lumvane/Claude/ClaudeChat.h"
#include "Lumvane/Claude/ClaudeStore.h"
#include "Lumvane/UI/Look/BorderedProminentStyle.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/ScaledButtonStyle.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/Symbols.h"

namespace lumvane::app {

TrustNotice::TrustNotice(AppModel& model, QWidget* parent)
    : ChatCardFrame(lvOrange(), 0.12, parent), model_(model) {
    setObjectName(QStringLiteral("claudeTrustNotice"));
    auto* body = new QWidget(this);
    layout()->addWidget(body);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* icon = new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), body);
    icon->setTint(lvOrange());
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* text = new QLabel(kText, body);
    text->setObjectName(QStringLiteral("claudeTrustText"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    followScaledFont(text, TextStyle::Callout, QFont::Normal);
    row->addWidget(text, 1);
    column->addLayout(row);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch(1);
    button_ = new QPushButton(kTrust, body);
    button_->setObjectName(QStringLiteral("claudeTrust"));
    auto* style = new ScaledButtonStyle(new BorderedProminentStyle(lvBlue()));
    // QWidget::setStyle() does not take ownership, so the button is made the style's parent to
    // free it.
    style->setParent(button_);
    button_->setStyle(style);
    connect(button_, &QPushButton::clicked, this, &TrustNotice::trust);
    buttons->addWidget(button_);
    column->addLayout(buttons);
    // With no chat set yet, this hides the card from the start.
    update();
}

void TrustNotice::setChat(ClaudeChat* chat) {
    // Drops the former chat's signals, so that only the current one decides whether the card
    // shows.
    if (chat_) disconnect(chat_, nullptr, this, nullptr);
    chat_ = chat;
    if (chat_) connect(chat_, &ClaudeChat::stateChanged, this, &TrustNotice::update);
    // A request for the former chat may still have the button disabled.
    button_->setEnabled(true);
    update();
}

void TrustNotice::update() {
    // A state that does not say counts as false, and the card stays hidden.
    setVisible(chat_ && chat_->state().untrustedSettings.value_or(false));
}

void TrustNotice::trust() {
    // The disabled button doubles as the mark of a request under way, so a second call sends
    // nothing.
    if (!chat_ || !button_->isEnabled()) return;
    button_->setEnabled(false);
    send(QPointer<TrustNotice>(this), &model_, chat_->repoId());
}

// The card may be destroyed during the wait, so it comes as a QPointer and is tested afterwards.
// `model` is a plain pointer and must outlive the request.
QCoro::Task<void> TrustNotice::send(QPointer<TrustNotice> notice, AppModel* model,
                                    QString repositoryId) {
    QCoro::Task<CallResult<Done>> request = model->claude().trust(repositoryId);
    auto reply = co_await std::move(request);
    // On success the notice goes once the chat's state says so.
    if (!reply.ok())
        if (const AgentError* error = asAgentError(reply.error())) model->setError(*error);
    // Done after failure as well as success, so the user can try again.
    if (notice) notice->button_->setEnabled(true);
}

}  // namespace lumvane::app
