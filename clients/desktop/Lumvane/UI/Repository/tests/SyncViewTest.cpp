// The sync screen: its status card, the remote rows with their badges, the action row's rules,
// and adding a remote then pushing and fetching against a local bare repository.

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "Lumvane/UI/Look/BigButton.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/Symbols.h"
#include "Lumvane/UI/Look/TextScale.h"
#include "Lumvane/UI/Repository/SyncView.h"
#include "ScreensFixture.h"

namespace lumvane::app {
namespace {

using testing::runTask;
using testing::waitUntil;

class Sync : public ScreensTest {
  protected:
    SyncView& showSync() { return show(std::make_unique<SyncView>(model())); }

    ConnectionBadge* badgeOf(SyncView& view, const QString& remote) {
        QWidget* row = visibleChild(&view, "remoteRow:" + remote);
        return row ? row->findChild<ConnectionBadge*>() : nullptr;
    }
};

TEST(SyncCard, EachStateHasItsSymbolColourTitleAndDetail) {
    auto status = [](SyncState sync, qint64 ahead, qint64 behind) {
        RepoStatus s;
        s.sync = sync;
        s.ahead = ahead;
        s.behind = behind;
        return std::optional<RepoStatus>(s);
    };
    const struct {
        const char* what;
        std::optional<RepoStatus> status;
        QString symbol;
        QColor color;
        QString title, detail;
    } cases[] = {
        {"no status", std::nullopt, "link.badge.plus", QColor(), "Rama sin vincular",
         "Haz Push para publicar la rama en el servidor y vincularla."},
        {"no upstream", status(SyncState::NoUpstream, 4, 0), "link.badge.plus", QColor(),
         "Rama sin vincular", "Haz Push para publicar la rama en el servidor y vincularla."},
        {"up to date", status(SyncState::UpToDate, 0, 0), "checkmark.circle.fill", lvGreen(),
         "Tu repositorio está sincronizado", "No hay cambios pendientes."},
        {"ahead", status(SyncState::Ahead, 3, 0), "arrow.up.circle.fill", lvBlue(),
         "Tienes 3 commit(s) por subir", "Pulsa Push para enviarlos al servidor."},
        {"behind", status(SyncState::Behind, 0, 7), "arrow.down.circle.fill", lvOrange(),
         "Hay 7 commit(s) nuevos en el servidor", "Pulsa Pull para traerlos."},
        {"diverged", status(SyncState::Diverged, 2, 5), "arrow.up.arrow.down.circle.fill",
         lvOrange(), "Tu rama y la del servidor han divergido",
         "Tienes 2 commit(s) propios y hay 5 nuevos en el servidor. Haz Pull para combinarlos y "
         "después Push."},
    };
    for (const auto& c : cases) {
        const SyncCardState state = SyncCardState::of(c.status);
        EXPECT_EQ(state.symbol, c.symbol) << c.what;
        EXPECT_EQ(state.color, c.color) << c.what;
        EXPECT_EQ(state.title, c.title) << c.what;
        EXPECT_EQ(state.detail, c.detail) << c.what;
        EXPECT_TRUE(hasSymbol(state.symbol)) << c.what;
    }
}

TEST(SyncCard, ConnectionBadgeFollowsTheCheck) {
    using Check = std::optional<std::optional<RemoteCheck>>;
    const struct {
        const char* what;
        Check check;
        QString text, symbol, help;
        QColor color;
    } cases[] = {
        {"never checked", std::nullopt, "", "", "", QColor()},
        {"checking", Check(std::optional<RemoteCheck>()), "Comprobando conexión…", "", "",
         QColor()},
        {"connected", Check(RemoteCheck{true, std::nullopt, std::nullopt}), "Conectado",
         "checkmark.circle.fill", "", lvGreen()},
        {"refused login, no message", Check(RemoteCheck{false, "AUTH_FAILED", std::nullopt}),
         "Error de autenticación", "lock.fill", "", lvOrange()},
        {"unreachable", Check(RemoteCheck{false, "NETWORK", "Sin respuesta"}), "Sin conexión",
         "wifi.exclamationmark", "Sin respuesta", lvRed()},
        {"no kind", Check(RemoteCheck{false, std::nullopt, std::nullopt}), "Sin conexión",
         "wifi.exclamationmark", "", lvRed()},
    };
    for (const auto& c : cases) {
        QWidget row;
        ConnectionBadge badge(c.check, &row);
        EXPECT_EQ(badge.text(), c.text) << c.what;
        EXPECT_EQ(badge.symbol(), c.symbol) << c.what;
        EXPECT_EQ(badge.toolTip(), c.help) << c.what;
        if (c.color.isValid()) {
            EXPECT_EQ(badge.color(), c.color) << c.what;
        }
        EXPECT_EQ(badge.isHidden(), !c.check.has_value()) << c.what;
    }
}

TEST(SyncCard, TheHelpNeverPointsToAButtonThatCannotBeUsed) {
    auto status = [](SyncState sync, qint64 ahead, qint64 behind) {
        RepoStatus s;
        s.sync = sync;
        s.ahead = ahead;
        s.behind = behind;
        s.upstream = sync == SyncState::NoUpstream ? std::nullopt : std::optional<QString>("o/m");
        return std::optional<RepoStatus>(s);
    };
    const struct {
        std::optional<RepoStatus> status;
        bool canPull, canPush;
        QString detail;
    } cases[] = {
        {status(SyncState::NoUpstream, 1, 0), true, false,
         "Añade un remoto para publicar la rama en el servidor."},
        {std::nullopt, false, false, "Añade un remoto para publicar la rama en el servidor."},
        {status(SyncState::Ahead, 3, 0), true, false,
         "Añade un remoto para enviarlos al servidor."},
        {status(SyncState::Behind, 0, 7), false, true, "Podrás traerlos cuando Claude termine."},
        {status(SyncState::Diverged, 2, 5), false, true,
         "Tienes 2 commit(s) propios y hay 5 nuevos en el servidor. Podrás combinarlos cuando "
         "Claude termine."},
    };
    for (const auto& c : cases) {
        const QString detail = SyncCardState::of(c.status, c.canPull, c.canPush).detail;
        EXPECT_EQ(detail, c.detail);
        if (!c.canPush) {
            EXPECT_FALSE(detail.contains("Push")) << detail.toStdString();
        }
        if (!c.canPull) {
            EXPECT_FALSE(detail.contains("Pull")) << detail.toStdString();
        }
    }
}

TEST_F(Sync, WithoutARemoteTheHelpDoesNotSendToPush) {
    const QString root = sandbox_.makeRepository("uno", {{"a.txt", "a\n"}});
    startModel();
    open(root);
    SyncView& view = showSync();
    QAbstractButton* push = buttonWithText(&view, "Push");
    ASSERT_TRUE(push);
    EXPECT_FALSE(push->isEnabled());
    EXPECT_FALSE(
        labelWithText(&view, "Haz Push para publicar la rama en el servidor y vincularla."));
    EXPECT_TRUE(labelWithText(&view, "Añade un remoto para publicar la rama en el servidor."));
}

TEST(SyncCard, LocalFolderAddresses) {
    const struct {
        const char* address;
        bool local;
    } cases[] = {
        {"/srv/git/r.git", true},
        {"../r.git", true},
        {"r.git", true},
        {"file:///srv/git/r.git", true},
        {"https://host/r.git", false},
        {"ssh://git@host/r.git", false},
        {"git@github.com:ana/r.git", false},
        {"./a:b/r.git", true},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConnectionBadge::isLocalFolder(c.address), c.local) << c.address;
}

TEST_F(Sync, ARemoteFolderThatIsGoneIsMissingNotOffline) {
    const QString root = sandbox_.makeRepository("uno", {{"a.txt", "a\n"}});
    const QString server = bare("borrado");
    sandbox_.git(root, {"remote", "add", "origin", server});
    sandbox_.git(root, {"push", "-q", "-u", "origin", "main"});
    ASSERT_TRUE(QDir(server).removeRecursively());
    startModel();
    open(root);
    SyncView& view = showSync();
    ASSERT_TRUE(waitUntil([&] {
        auto* badge = badgeOf(view, "origin");
        return badge && !badge->text().isEmpty() && badge->text() != "Comprobando conexión…";
    }));
    ConnectionBadge* badge = badgeOf(view, "origin");
    EXPECT_EQ(badge->text(), "No encontrado");
    EXPECT_EQ(badge->symbol(), "folder");
    EXPECT_FALSE(badge->toolTip().contains("conexión")) << badge->toolTip().toStdString();
    EXPECT_EQ(model().remoteHealth().value("origin")->errorKind, "NOT_FOUND");
}

TEST_F(Sync, RemoteRowsLinkOnlyTheUpstreamsRemoteAndHideAddressPasswords) {
    const QString root = sandbox_.makeRepository("uno", {{"a.txt", "a\n"}});
    const QString server = bare("r");
    sandbox_.git(root, {"remote", "add", "origin", server});
    sandbox_.git(root, {"push", "-q", "-u", "origin", "main"});
    // Port 1 of this machine: the check fails without leaving it.
    sandbox_.git(root, {"remote", "add", "origin2", "https://ana:s3cret@127.0.0.1:1/r.git"});
    startModel();
    open(root);
    ASSERT_EQ(model().status()->upstream, QStringLiteral("origin/main"));

    SyncView& view = showSync();
    EXPECT_FALSE(view.noRemoteCard());
    // The rows are rebuilt as the checks answer: all is read after they settled. Each look
    // lets events run, which may delete a row found by the one before, so each badge is read
    // as soon as it is found.
    const auto badgeText = [&](const QString& remote) {
        ConnectionBadge* badge = badgeOf(view, remote);
        return badge ? badge->text() : QString();
    };
    ASSERT_TRUE(waitUntil([&] {
        return badgeText("origin") == "Conectado" && badgeText("origin2") == "Sin conexión";
    }));
    EXPECT_EQ(sent("remote.check").size(), 2);
    QWidget* origin = awaitChild(&view, "remoteRow:origin");
    ASSERT_TRUE(origin);
    EXPECT_TRUE(origin->findChild<QWidget*>("linkedBadge"));
    QWidget* origin2 = awaitChild(&view, "remoteRow:origin2");
    ASSERT_TRUE(origin2);
    EXPECT_FALSE(origin2->findChild<QWidget*>("linkedBadge"));
    auto* address = origin2->findChild<QLabel*>("remoteAddress");
    ASSERT_TRUE(address);
    EXPECT_EQ(address->text(), "https://***@127.0.0.1:1/r.git");
    EXPECT_TRUE(address->textInteractionFlags() & Qt::TextSelectableByMouse);

    EXPECT_EQ(view.statusTitle()->text(), "Tu repositorio está sincronizado");
    EXPECT_TRUE(view.pullButton()->isEnabled());
    EXPECT_TRUE(view.addRemoteButton()->isVisible());
    testing::saveScreenshot(&view, "sync");

    // A linked name is "origin/", not "origin": no prefix of another remote's name links.
    EXPECT_TRUE(SyncView::isLinked("origin", QString("origin/main")));
    EXPECT_FALSE(SyncView::isLinked("origin2", QString("origin/main")));
    EXPECT_FALSE(SyncView::isLinked("orig", QString("origin/main")));
    EXPECT_FALSE(SyncView::isLinked("origin", std::nullopt));

    // Pull while a chat starts working: the guard answers and nothing is sent.
    access().setClaudeEnabled(true);
    model().claude().insertForTesting("chat-1", model().repo()->id, true);
    EXPECT_FALSE(view.pullButton()->isEnabled());
    emit view.pullButton()->clicked();
    EXPECT_EQ(errorKind(), "REPO_BUSY");
    runTask(model().agent().call(requests::agentHello()));
    EXPECT_TRUE(sent("preview.pull").isEmpty());
    EXPECT_TRUE(sent("remote.pull").isEmpty());
    EXPECT_EQ(sandbox_.log().methods().last(), "agent.hello");
}

// A token kept as an address's user name, as many set it, never shows in «Remotos»: neither in
// the row's texts nor in its tooltips nor in what a screen reader hears, its check's failure
// included.
TEST_F(Sync, ATokenInARemoteAddressNeverShows) {
    const QString root = sandbox_.makeRepository("uno", {{"a.txt", "a\n"}});
    // Port 1 of this machine: the check fails without leaving it.
    sandbox_.git(root, {"remote", "add", "origin",
                        "https://ghp_16C7e42F292c6912E7710c838347Ae178B4a@127.0.0.1:1/r.git"});
    startModel();
    open(root);
    SyncView& view = showSync();
    ASSERT_TRUE(waitUntil([&] {
        ConnectionBadge* badge = badgeOf(view, "origin");
        return badge && badge->text() == "Sin conexión";
    }));
    QWidget* row = awaitChild(&view, "remoteRow:origin");
    ASSERT_TRUE(row);
    auto* address = row->findChild<QLabel*>("remoteAddress");
    ASSERT_TRUE(address);
    EXPECT_EQ(address->text(), "https://***@127.0.0.1:1/r.git");
    QList<QWidget*> shown = row->findChildren<QWidget*>();
    shown.prepend(row);
    for (QWidget* widget : shown) {
        QStringList texts{widget->toolTip(), widget->accessibleName(),
                          widget->accessibleDescription()};
        if (auto* label = qobject_cast<QLabel*>(widget)) texts << label->text();
        if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget))
            texts << accessible->text(QAccessible::Name)
                  << accessible->text(QAccessible::Description);
        for (const QString& text : texts)
            EXPECT_FALSE(text.contains("ghp_"))
                << widget->metaObject()->className() << ": " << text.toStdString();
    }
}

TEST_F(Sync, WithoutRemotesTheCardOffersPublishingWhileTheActionRowFollowsTheModel) {
    const QString root = sandbox_.makeRepository("uno", {{"a.txt", "a\n"}});
    startModel();
    open(root);
    SyncView& view = showSync();
    ASSERT_TRUE(view.noRemoteCard());
    auto* publish = awaitChild<QPushButton>(view.noRemoteCard(), "publishButton");
    ASSERT_TRUE(publish);
    EXPECT_EQ(publish->text(), "Publicar en GitHub…");
    auto* addInCard = awaitChild<QPushButton>(view.noRemoteCard(), "addRemoteInCard");
    ASSERT_TRUE(addInCard);
    EXPECT_FALSE(view.addRemoteButton()->isVisibleTo(&view));
    EXPECT_FALSE(view.pushButton()->isEnabled());
    EXPECT_FALSE(view.fetchButton()->isEnabled());
    EXPECT_FALSE(view.pullButton()->isEnabled());
    EXPECT_EQ(view.statusTitle()->text(), "Rama sin vincular");

    const struct {
        const char* what;
        bool working;
        bool banner;
    } cases[] = {{"an action runs", true, false}, {"a banner shows", false, true}};
    for (const auto& c : cases) {
        access().setWorking(c.working);
        if (c.banner)
            access().setProgress(ProgressInfo{"op", "Actualizando (fetch)", {}, {}, true});
        EXPECT_FALSE(visibleChild<QWidget>(&view, "syncActions")->isEnabled()) << c.what;
        EXPECT_TRUE(publish->isEnabled()) << c.what;
        EXPECT_TRUE(addInCard->isEnabled()) << c.what;
        access().setWorking(false);
        access().setProgress(std::nullopt);
        EXPECT_TRUE(visibleChild<QWidget>(&view, "syncActions")->isEnabled()) << c.what;
    }
}

TEST_F(Sync, TheActionRowNeverSqueezesAButtonBelowItsTextsAtAnyTextScale) {
    const QString root = sandbox_.makeRepository("uno", {{"a.txt", "a\n"}});
    startModel();
    open(root);
    SyncView& view = showSync();
    // Narrower than the three buttons side by side: the page scrolls instead.
    view.resize(420, 600);
    for (const TextScale::Step& step : TextScale::steps()) {
        TextScale::shared().setFactor(step.factor);
        QApplication::processEvents();
        for (BigButton* button : {view.pullButton(), view.pushButton(), view.fetchButton()}) {
            EXPECT_GE(button->width(), button->sizeHint().width())
                << button->title().toStdString() << " at " << step.factor;
        }
    }
    // The wrapped texts settle over a few passes of the event loop.
    QTest::qWait(100);
    testing::saveScreenshot(&view, "sync-narrow-large-text");
    TextScale::shared().setFactor(1.0);
}

TEST_F(Sync, AddedRemoteIsCheckedThenPushAndFetchReachIt) {
    const QString root = sandbox_.makeRepository("uno", {{"a.txt", "a\n"}});
    const QString server = bare("r");
    startModel();
    open(root);
    SyncView& view = showSync();

    QTest::mouseClick(awaitChild<QPushButton>(view.noRemoteCard(), "addRemoteInCard"),
                      Qt::LeftButton);
    ASSERT_TRUE(view.showAdd());
    QPointer<AddRemoteSheet> sheet(view.addRemoteSheet());
    testing::showAndSettle(sheet);
    // Names of the remotes change: the screen asks for a check of them all.
    bool sawChecking = false;
    auto watch = QObject::connect(&model(), &AppModel::remoteHealthChanged, [&] {
        auto* badge = badgeOf(view, "origin");
        sawChecking = sawChecking || (badge && badge->text() == "Comprobando conexión…");
    });
    sheet->urlField()->setText("  " + server + "  ");
    // Return adds, as the sheet's default button.
    QTest::keyClick(sheet->urlField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !view.showAdd(); }));
    EXPECT_EQ(sandbox_.git(root, {"remote", "get-url", "origin"}).trimmed(), server);
    ASSERT_TRUE(waitUntil([&] {
        auto* badge = badgeOf(view, "origin");
        return badge && badge->text() == "Conectado";
    }));
    QObject::disconnect(watch);
    EXPECT_TRUE(sawChecking);
    EXPECT_FALSE(view.noRemoteCard());
    EXPECT_FALSE(visibleChild(&view, "noRemoteCard"));
    EXPECT_TRUE(view.pushButton()->isEnabled());

    QTest::mouseClick(view.pushButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return model().pending().has_value(); }));
    runTask(model().confirm(*model().pending()));
    ASSERT_TRUE(waitUntil([&] { return !model().working(); }));
    EXPECT_FALSE(model().error()) << errorText().toStdString();
    EXPECT_EQ(view.statusTitle()->text(), "Tu repositorio está sincronizado");

    QTest::mouseClick(view.fetchButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return sent("remote.fetch").size() == 1 && !model().working(); }));
    EXPECT_EQ(model().announcer().texts().count("Fetch terminado"), 1);
}

// A push the remote refused for commits the branch lacks: the card stops sending the user to
// Push and says, as the alert did, that the server has changes to bring first; once a fetch
// tells how many, the card shows them.
TEST_F(Sync, ARefusedPushTurnsTheCardToTheServersChanges) {
    const QString server = bare("r");
    const QString root = sandbox_.makeRepository("uno", {{"a.txt", "a\n"}});
    sandbox_.git(root, {"remote", "add", "origin", server});
    sandbox_.git(root, {"push", "-q", "-u", "origin", "main"});
    sandbox_.git(sandbox_.folder(""), {"clone", "-q", server, "otro"});
    const QString other = sandbox_.folder("otro");
    commitFile(other, "b.txt", "de otro\n");
    sandbox_.git(other, {"push", "-q", "origin", "main"});
    commitFile(root, "c.txt", "mío\n");
    startModel();
    openAndRead(root);
    SyncView& view = showSync();
    ASSERT_EQ(model().status()->sync, SyncState::Ahead);
    EXPECT_EQ(view.statusDetail()->text(), "Pulsa Push para enviarlos al servidor.");

    QTest::mouseClick(view.pushButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return model().pending().has_value(); }));
    runTask(model().confirm(*model().pending()));
    ASSERT_TRUE(waitUntil([&] { return !model().working() && model().error(); }));
    EXPECT_EQ(
        model().error()->message,
        "El remoto tiene cambios que no tienes. Descárgalos (Pull) antes de subir los tuyos.");
    EXPECT_EQ(view.statusTitle()->text(), "Tu rama y la del servidor han divergido");
    EXPECT_EQ(view.statusDetail()->text(),
              "El servidor tiene cambios que no tienes y no aceptó tus 1 commit(s). Haz Pull para "
              "combinarlos y después Push.");
    // A later read of the same status keeps it.
    runTask(model().refreshStatus());
    EXPECT_TRUE(model().pushRefused());
    model().setError(std::nullopt);
    testing::saveScreenshotsLightAndDark(&view, "sync-push-refused", lightPalette(), darkPalette());

    QTest::mouseClick(view.fetchButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return sent("remote.fetch").size() == 1 && !model().working(); }));
    EXPECT_FALSE(model().pushRefused());
    EXPECT_EQ(view.statusDetail()->text(),
              "Tienes 1 commit(s) propios y hay 1 nuevos en el servidor. Haz Pull para combinarlos "
              "y después Push.");
}

TEST(SyncCard, ARefusedPushNeverSendsToPush) {
    RepoStatus ahead;
    ahead.sync = SyncState::Ahead;
    ahead.ahead = 2;
    for (const bool canPull : {true, false}) {
        const SyncCardState state = SyncCardState::of(ahead, canPull, true, true);
        EXPECT_EQ(state.symbol, "arrow.up.arrow.down.circle.fill");
        EXPECT_EQ(state.color, lvOrange());
        EXPECT_EQ(state.title, "Tu rama y la del servidor han divergido");
        EXPECT_EQ(state.detail, canPull
                                    ? "El servidor tiene cambios que no tienes y no aceptó tus 2 "
                                      "commit(s). Haz Pull para combinarlos y después Push."
                                    : "El servidor tiene cambios que no tienes y no aceptó tus 2 "
                                      "commit(s). Podrás combinarlos cuando Claude termine.");
    }
}

}  // namespace
}  // namespace lumvane::app
