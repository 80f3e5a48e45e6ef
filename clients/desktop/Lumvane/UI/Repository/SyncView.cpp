/*
 * Shows how the current branch stands against its server and offers Pull, Push and Fetch, with one
 * row for each remote or a card inviting to add one. The view keeps no copy of the repository's
 * state: signals from the model lead to rebuildRemotes(), followStatus() and followActions(),
 * which read the model again. SyncCardState::of() turns status and permissions into the card's
 * texts, and ConnectionBadge turns a remote's check into a small label. Button presses start
 * coroutines that hold the model and not the view, so they do not depend on the screen staying
 * open.
 */
#include "Lumvane/UI/Repository/SyncView.h"

#include "Lumvane/AddressSecrets.h"
#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Look/Accessibility.h"
#include "Lumvane/UI/Look/Badge.h"
#include "Lumvane/UI/Look/BigButton.h"
#include "Lumvane/UI/Look/BorderedProminentStyle.h"
#include "Lumvane/UI/Look/Card.h"
#include "Lumvane/UI/Look/ElidedLabel.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/PlainText.h"
#include "Lumvane/UI/Look/ScaledButtonStyle.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/Symbols.h"
#include "Lumvane/UI/Look/TextColor.h"
#include "Lumvane/UI/Parts/PublishButton.h"
#include "Lumvane/UI/Parts/ScreenParts.h"
#include "Lumvane/UI/Parts/Spinner.h"
#include "Lumvane/UI/Repository/AddRemoteSheet.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumvane::app {
namespace {

constexpr double kTintOpacity = 0.14;
constexpr double kCardOpacity = 0.12;

// The status card: its colour, faintly, behind a rounded rectangle.
class TintedFrame : public QFrame {
  public:
    using QFrame::QFrame;
    // Has no setter that repaints: whoever changes it must call update() too, as followStatus()
    // does.
    QColor tint;

  protected:
    // QFrame's own painting is not called, so a frame style set on this widget would not appear.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(tint, kCardOpacity));
        painter.drawRoundedRect(QRectF(rect()), 12, 12);
    }
};

// The button is disabled while Claude works, but the state is asked again here, when the action
// really starts, and the pull is given up if it is refused.
QCoro::Task<void> guardedPull(AppModel* model) {
    if (refuseWhileClaudeWorks(*model)) co_return;
    co_await model->pull();
}

QCoro::Task<void> pushNow(AppModel* model) {
    co_await model->push();
}

// The model announces "Fetch terminado" itself once the fetch has completed.
QCoro::Task<void> fetchNow(AppModel* model) {
    co_await model->fetch();
}

// `screen` is a weak reference to the view's alive_ flag. If the view has gone before this starts,
// nobody is left to show the result and no check is made. The test is not repeated after the wait,
// which is why nothing of the view is used there.
QCoro::Task<void> checkRemotes(AppModel* model, std::weak_ptr<bool> screen) {
    if (screen.expired()) co_return;
    co_await model->checkRemotes();
}

}  // namespace

bool ConnectionBadge::isLocalFolder(const QString& address) {
    if (address.startsWith(QLatin1String("file://"))) return true;
    if (address.isEmpty() || address.contains(QLatin1String("://"))) return false;
    // "host:path" (SSH) has its colon before any slash.
    const qsizetype colon = address.indexOf(QLatin1Char(':'));
    // In "git@host:team/app" the colon is at 8 and the slash at 13, so it is remote. In "./a:b"
    // the slash at 1 comes before the colon at 3, so it is a folder, as is "/srv/app", which has
    // no colon. "host:app" has a colon and no slash, and is remote.
    const qsizetype slash = address.indexOf(QLatin1Char('/'));
    return colon < 0 || (slash >= 0 && slash < colon);
}

// The nested optional carries three states: no outer value means that nothing is known and the
// badge hides; an outer value with an empty inner one means that the check is running; a full one
// holds the result. The badge reads this once, when built, so a new result needs a new badge,
// which rebuildRemotes() makes.
ConnectionBadge::ConnectionBadge(const std::optional<std::optional<RemoteCheck>>& check,
                                 QWidget* parent, bool localFolder)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 3, 8, 3);
    row->setSpacing(4);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (!check) {
        // An explicit hide() holds when the parent is shown later, so the badge stays out of the
        // row. Its text_ is still empty, which paintEvent() also takes as nothing to draw.
        hide();
        return;
    }
    QString help;
    if (!*check) {
        text_ = QStringLiteral("Comprobando conexión…");
        color_ = secondaryColor(palette());
        auto* spinner = new Spinner(ControlSize::Mini, this);
        spinner->setAccessibleName(QString());
        row->addWidget(spinner);
    } else if ((*check)->connected) {
        text_ = QStringLiteral("Conectado");
        symbol_ = QStringLiteral("checkmark.circle.fill");
        color_ = lvGreen();
    } else if (localFolder && (*check)->errorKind != QStringLiteral("AUTH_FAILED")) {
        // No network is involved: the folder is gone or holds no repository.
        text_ = QStringLiteral("No encontrado");
        symbol_ = QStringLiteral("folder");
        color_ = lvRed();
        help = QStringLiteral(
            "No hay un repositorio en la carpeta del remoto. Comprueba que la carpeta existe.");
    } else {
        // A local folder gets here too when its error is AUTH_FAILED, since the branch above
        // leaves that kind out. Any other error of a network remote is shown as a lost connection,
        // with the engine's message, if there is one, as the help.
        const bool auth = (*check)->errorKind == QStringLiteral("AUTH_FAILED");
        text_ = auth ? QStringLiteral("Error de autenticación") : QStringLiteral("Sin conexión");
        symbol_ = auth ? QStringLiteral("lock.fill") : QStringLiteral("wifi.exclamationmark");
        color_ = auth ? lvOrange() : lvRed();
        help = (*check)->message.value_or(QString());
    }
    // While the check runs symbol_ is empty and the spinner already stands in this place.
    if (!symbol_.isEmpty()) {
        auto* symbol = new SymbolView(symbol_, this);
        symbol->setTint(color_);
        symbol->setTextStyle(TextStyle::Caption1);
        row->addWidget(symbol);
    }
    auto* label = plainLabel(text_, TextStyle::Caption1, QFont::Medium, this);
    // The colour shaded to read on its own tint, as a badge's letters are.
    const QColor accent = color_;
    // The lambda copies the colour instead of reading color_, so it needs nothing from the badge
    // when called. The background it measures against is the accent at 0.14 opacity laid over the
    // card colour of the palette it receives, the same tint that paintEvent() draws.
    followTextColor(label, [accent](const QPalette& palette) {
        return readableOn(accent, composedOver(withOpacity(accent, kTintOpacity), lvCard(palette)));
    });
    row->addWidget(label);
    // The engine's message may hold anything a server sent back.
    setPlainToolTip(this, help);
    setAccessibleName(text_);
}

void ConnectionBadge::paintEvent(QPaintEvent*) {
    if (text_.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(color_, kTintOpacity));
    // Half the height as the radius makes both ends full semicircles, whatever the font size.
    const double radius = height() / 2.0;
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
}

// Chooses symbol, colour, title and detail from its arguments alone. A missing status is treated
// like a branch without upstream, and returning early for both lets the code below read `status`
// freely. The empty QColor returned there is a signal: followStatus() replaces it with the
// secondary text colour.
SyncCardState SyncCardState::of(const std::optional<RepoStatus>& status, bool canPull, bool canPush,
                                bool pushRefused) {
    // Push can only be missing for want of a remote; Pull, while Claude works.
    if (!status || status->sync == SyncState::NoUpstream)
        return {QStringLiteral("link.badge.plus"), QColor(), unlinkedBranchText(),
                canPush
                    ? QStringLiteral("Haz Push para publicar la rama en el servidor y vincularla.")
                    : QStringLiteral("Añade un remoto para publicar la rama en el servidor.")};
    const QString ahead = QString::number(status->ahead);
    const QString behind = QString::number(status->behind);
    switch (status->sync) {
        case SyncState::UpToDate:
            return {QStringLiteral("checkmark.circle.fill"), lvGreen(),
                    QStringLiteral("Tu repositorio está sincronizado"),
                    QStringLiteral("No hay cambios pendientes.")};
        case SyncState::Ahead:
            // The ahead count alone would say that Push is enough, but the server has just turned
            // one down. So 2 commits ahead with a refused push read as diverged, and the detail
            // asks for Pull before Push, or for waiting when Pull is not available.
            if (pushRefused)
                return {QStringLiteral("arrow.up.arrow.down.circle.fill"), lvOrange(),
                        QStringLiteral("Tu rama y la del servidor han divergido"),
                        QStringLiteral("El servidor tiene cambios que no tienes y no aceptó tus ") +
                            ahead +
                            (canPull ? QStringLiteral(" commit(s). Haz Pull para combinarlos y "
                                                      "después Push.")
                                     : QStringLiteral(" commit(s). Podrás combinarlos cuando "
                                                      "Claude termine."))};
            return {QStringLiteral("arrow.up.circle.fill"), lvBlue(),
                    QStringLiteral("Tienes ") + ahead + QStringLiteral(" commit(s) por subir"),
                    canPush ? QStringLiteral("Pulsa Push para enviarlos al servidor.")
                            : QStringLiteral("Añade un remoto para enviarlos al servidor.")};
        // Here and in the diverged case the remedy begins with Pull, so canPull picks the wording
        // and canPush is not consulted.
        case SyncState::Behind:
            return {QStringLiteral("arrow.down.circle.fill"), lvOrange(),
                    QStringLiteral("Hay ") + behind +
                        QStringLiteral(" commit(s) nuevos en el servidor"),
                    canPull ? QStringLiteral("Pulsa Pull para traerlos.")
                            : QStringLiteral("Podrás traerlos cuando Claude termine.")};
        case SyncState::Diverged:
        // A state not listed above takes the diverged texts, so the function returns a card for
        // any value.
        default:
            return {QStringLiteral("arrow.up.arrow.down.circle.fill"), lvOrange(),
                    QStringLiteral("Tu rama y la del servidor han divergido"),
                    QStringLiteral("Tienes ") + ahead +
                        QStringLiteral(" commit(s) propios y hay ") + behind +
                        (canPull ? QStringLiteral(" nuevos en el servidor. Haz Pull para "
                                                  "combinarlos y después Push.")
                                 : QStringLiteral(" nuevos en el servidor. Podrás combinarlos "
                                                  "cuando Claude termine."))};
    }
}

bool SyncView::isLinked(const QString& remote, const std::optional<QString>& upstream) {
    // The slash is part of the comparison so that whole names match: with upstream "origin/main"
    // the remote "origin" is linked, while "orig" is not. Without an upstream no remote is.
    return upstream && upstream->startsWith(remote + u'/');
}

SyncView::SyncView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("syncView"));
    QVBoxLayout* column = scrollingColumn(this);
    QWidget* page = column->parentWidget();

    auto* title = new HeadingLabel(QStringLiteral("Sincronización"), page);
    followScaledFont(title, TextStyle::Title2, QFont::Normal,
                     [](QFont& font) { font.setBold(true); });
    column->addWidget(title);

    // The no-remote card and the remote rows.
    remotesColumn_ = new QVBoxLayout;
    remotesColumn_->setSpacing(16);
    column->addLayout(remotesColumn_);

    auto* card = new TintedFrame(page);
    card->setObjectName(QStringLiteral("statusCard"));
    // followStatus() casts this pointer back to TintedFrame, so no other kind of widget may be
    // stored in it. rebuildRemotes() also uses its parent as the page, which is why the card must
    // exist before the first rebuild.
    statusCard_ = card;
    auto* cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(14, 14, 14, 14);
    cardRow->setSpacing(12);
    statusSymbol_ = new SymbolView(QString(), card);
    statusSymbol_->setTextStyle(TextStyle::Title1);
    cardRow->addWidget(statusSymbol_);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    statusTitle_ = plainLabel(QString(), TextStyle::Headline, QFont::DemiBold, card);
    statusTitle_->setObjectName(QStringLiteral("statusTitle"));
    statusDetail_ = secondaryLabel(QString(), TextStyle::Callout, card);
    statusDetail_->setObjectName(QStringLiteral("statusDetail"));
    statusDetail_->setWordWrap(true);
    texts->addWidget(statusTitle_);
    texts->addWidget(statusDetail_);
    cardRow->addLayout(texts, 1);
    column->addWidget(card);

    actionRow_ = new QWidget(page);
    actionRow_->setObjectName(QStringLiteral("syncActions"));
    auto* actions = new QHBoxLayout(actionRow_);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(12);
    pull_ = new BigButton(QStringLiteral("Pull"), QStringLiteral("Traer cambios"),
                          QStringLiteral("arrow.down"), true, actionRow_);
    push_ = new BigButton(QStringLiteral("Push"), QStringLiteral("Enviar cambios"),
                          QStringLiteral("arrow.up"), true, actionRow_);
    fetch_ = new BigButton(QStringLiteral("Fetch"), QStringLiteral("Actualizar"),
                           QStringLiteral("arrow.triangle.2.circlepath"), false, actionRow_);
    // The lambdas copy this pointer and do not capture `this`: an action may still be running
    // after the view is destroyed, and the model is all it needs.
    AppModel* m = &model_;
    connect(pull_, &QAbstractButton::clicked, this,
            [m] { startAction([m] { return guardedPull(m); }); });
    connect(push_, &QAbstractButton::clicked, this,
            [m] { startAction([m] { return pushNow(m); }); });
    connect(fetch_, &QAbstractButton::clicked, this,
            [m] { startAction([m] { return fetchNow(m); }); });
    actions->addWidget(pull_);
    actions->addWidget(push_);
    actions->addWidget(fetch_);
    actions->addStretch(1);
    addInRow_ = new QPushButton(QStringLiteral("Añadir remoto…"), actionRow_);
    addInRow_->setObjectName(QStringLiteral("addRemoteInRow"));
    addInRow_->setFlat(true);
    connect(addInRow_, &QPushButton::clicked, this, [this] { setShowAdd(true); });
    actions->addWidget(addInRow_);
    column->addWidget(actionRow_);

    QLabel* note = secondaryLabel(
        QStringLiteral("Fetch solo consulta el servidor. Pull descarga e integra los cambios en tu "
                       "rama. Push sube tus commits."),
        TextStyle::Caption1, page);
    note->setWordWrap(true);
    column->addWidget(note);
    column->addStretch(1);

    // Direct connections run in the order they were made, so when the remotes change the rows are
    // built before a new check of them is started.
    connect(&model_, &AppModel::remotesChanged, this, &SyncView::rebuildRemotes);
    connect(&model_, &AppModel::remotesChanged, this, &SyncView::checkWhenNamesChange);
    connect(&model_, &AppModel::remoteHealthChanged, this, &SyncView::rebuildRemotes);
    connect(&model_, &AppModel::statusChanged, this, &SyncView::rebuildRemotes);
    connect(&model_, &AppModel::statusChanged, this, &SyncView::followStatus);
    connect(&model_, &AppModel::pushRefusedChanged, this, &SyncView::followStatus);
    // These are the signals for what followActions() reads. Two of them matter to the card as
    // well: the end of Claude's work changes its advice, and followStatus() hears of that through
    // followActions().
    for (auto signal :
         {&AppModel::statusChanged, &AppModel::remotesChanged, &AppModel::workingChanged,
          &AppModel::progressChanged, &AppModel::claudeWorkingChanged})
        connect(&model_, signal, this, &SyncView::followActions);
    // Signals report later changes, so the state that the model already has is read once here,
    // when the widgets these methods use have been created.
    rebuildRemotes();
    followStatus();
    followActions();
    checkWhenNamesChange();
}

SyncView::SyncView(const ViewEnvironment& environment, QWidget* parent)
    : SyncView(environment.model, parent) {}

SyncView::~SyncView() = default;

void SyncView::setShowAdd(bool show) {
    // Besides avoiding a second sheet, this guarantees that a request to hide gets past here when
    // a sheet is showing, so the pointer below can be used.
    if (show == showAdd()) return;
    if (!show) {
        addSheet_->reject();
        return;
    }
    addSheet_ = new AddRemoteSheet(model_, this);
    addSheet_->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once and does not wait for an answer; the sheet deletes itself when
    // closed.
    addSheet_->open();
}

void SyncView::checkWhenNamesChange() {
    QStringList names;
    for (const Remote& remote : model_.remotes()) names.append(remote.name);
    // Names are compared in order. Another remotesChanged with the same list starts no new check,
    // which would otherwise go out to the servers at each refresh.
    if (checkedNames_ == names) return;
    // Stored before the check begins, so that signals arriving while it runs find the names
    // already noted.
    checkedNames_ = names;
    AppModel* model = &model_;
    std::weak_ptr<bool> screen = alive_;
    startAction([model, screen] { return checkRemotes(model, screen); });
}

// Throws the rows away and builds them again from the model, on changes of remotes, health or
// status. Pointers to widgets in this column do not outlive a call, which is why noRemote_ is
// cleared along with the layout and set again when its card is made.
void SyncView::rebuildRemotes() {
    clearLayout(remotesColumn_);
    noRemote_ = nullptr;
    QWidget* page = statusCard_->parentWidget();
    if (model_.remotes().isEmpty()) {
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        auto* headline = new QHBoxLayout;
        auto* symbol = new SymbolView(QStringLiteral("icloud.slash"), content);
        headline->addWidget(symbol);
        headline->addWidget(
            plainLabel(QStringLiteral("Este repositorio no está conectado a ningún servidor."),
                       TextStyle::Body, QFont::Normal, content));
        headline->addStretch(1);
        column->addLayout(headline);
        QLabel* explanation = secondaryLabel(
            QStringLiteral("Publícalo en tu cuenta de GitHub o añade un remoto que ya exista para "
                           "poder subir y descargar cambios."),
            TextStyle::Body, content);
        explanation->setWordWrap(true);
        column->addWidget(explanation);
        auto* buttons = new QHBoxLayout;
        auto* publish = new PublishButton(model_, false, content);
        publish->setStyle(new ScaledButtonStyle(new BorderedProminentStyle(lvBlue())));
        setButtonSymbol(publish, QStringLiteral("icloud.and.arrow.up"), Qt::white);
        buttons->addWidget(publish);
        auto* add = new QPushButton(QStringLiteral("Añadir remoto…"), content);
        add->setObjectName(QStringLiteral("addRemoteInCard"));
        add->setFlat(true);
        connect(add, &QPushButton::clicked, this, [this] { setShowAdd(true); });
        buttons->addWidget(add);
        buttons->addStretch(1);
        column->addLayout(buttons);
        auto* card = new Card(std::nullopt, 14, content, page);
        card->setObjectName(QStringLiteral("noRemoteCard"));
        noRemote_ = card;
        remotesColumn_->addWidget(card);
        return;
    }
    // The status matters here for the «Vinculado» badge; without one, no row carries it.
    const std::optional<QString> upstream =
        model_.status() ? model_.status()->upstream : std::nullopt;
    for (const Remote& remote : model_.remotes()) {
        auto* content = new QWidget;
        auto* row = new QHBoxLayout(content);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        auto* symbol = new SymbolView(QStringLiteral("server.rack"), content);
        symbol->setTextStyle(TextStyle::Title2);
        symbol->setTint(secondaryColor(palette()));
        row->addWidget(symbol);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        // A long name or address is shortened as the branches' are, never widening the page.
        auto* name = new ElidedLabel(visibleControls(remote.name), Qt::ElideRight, content);
        name->setObjectName(QStringLiteral("remoteName"));
        followScaledFont(name, TextStyle::Headline, QFont::DemiBold);
        texts->addWidget(name);
        // The address is shown, and can be copied, without its password.
        auto* address =
            new ElidedLabel(hideAddressSecrets(remote.fetchUrl), Qt::ElideRight, content);
        followScaledFont(address, TextStyle::Callout);
        followSecondaryText(address);
        address->setObjectName(QStringLiteral("remoteAddress"));
        address->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        texts->addWidget(address);
        row->addLayout(texts, 1);
        if (isLinked(remote.name, upstream)) {
            auto* linked = new Badge(QStringLiteral("Vinculado"), lvBlue(), content);
            linked->setObjectName(QStringLiteral("linkedBadge"));
            row->addWidget(linked);
        }
        const auto& health = model_.remoteHealth();
        std::optional<std::optional<RemoteCheck>> check;
        // contains() keeps apart what value() alone would blur: a remote with no entry leaves
        // `check` without an outer value and hides the badge, while an entry holding an empty
        // optional sets the outer one and shows the spinner.
        if (health.contains(remote.name)) check = health.value(remote.name);
        // The folder test takes the address as the model has it, not the shortened and masked text
        // on the label.
        auto* badge =
            new ConnectionBadge(check, content, ConnectionBadge::isLocalFolder(remote.fetchUrl));
        badge->setObjectName(QStringLiteral("connectionBadge"));
        row->addWidget(badge);
        auto* card = new Card(std::nullopt, 14, content, page);
        card->setObjectName(QStringLiteral("remoteRow:") + remote.name);
        remotesColumn_->addWidget(card);
    }
}

void SyncView::followStatus() {
    const auto& status = model_.status();
    // The `status` test comes before the upstream is read because the status may be missing. These
    // two permissions repeat the conditions of pull_ and push_ in followActions(); if they
    // differed, the card could tell the user to press a disabled button.
    const SyncCardState state =
        SyncCardState::of(status, !model_.claudeWorking() && status && status->upstream,
                          !model_.remotes().isEmpty(), model_.pushRefused());
    const QColor color = state.color.isValid() ? state.color : secondaryColor(palette());
    statusSymbol_->setSymbol(state.symbol);
    statusSymbol_->setTint(color);
    // The frame paints from this field, so the new colour appears with the update() that follows.
    static_cast<TintedFrame*>(statusCard_)->tint = color;
    statusCard_->update();
    statusTitle_->setText(state.title);
    statusDetail_->setText(state.detail);
}

void SyncView::followActions() {
    const bool hasRemotes = !model_.remotes().isEmpty();
    const auto& status = model_.status();
    // Disabling the row disables what is in it, whatever each button was told. The buttons keep
    // their own settings, so when the work ends those that are allowed come back by themselves.
    actionRow_->setEnabled(!model_.working() && !model_.progress());
    // Pull needs a branch to take from, so it asks for an upstream; Push and Fetch ask for a
    // remote, since a first Push is what publishes an unlinked branch.
    pull_->setEnabled(!model_.claudeWorking() && status && status->upstream);
    push_->setEnabled(hasRemotes);
    fetch_->setEnabled(hasRemotes);
    addInRow_->setVisible(hasRemotes);
    // The help follows what the buttons allow.
    followStatus();
}

}  // namespace lumvane::app
