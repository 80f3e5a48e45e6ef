// A chat pane in a test window over the real engine in a sandbox: chats filed by hand with
// exact states, or opened for real against the assistant's fake service.
#pragma once

#include <QAbstractButton>
#include <QImage>
#include <QListView>
#include <QScreen>
#include <QTest>

#include <memory>

#include "Lumvane/Agent/ClaudeRequests.h"
#include "Lumvane/UI/Code/ChatComposer.h"
#include "Lumvane/UI/Code/ChatDraft.h"
#include "Lumvane/UI/Code/ChatPane.h"
#include "Lumvane/UI/Code/ChatTranscriptModel.h"
#include "Lumvane/UI/Code/ChatTranscriptView.h"
#include "Lumvane/UI/Code/DraftEdit.h"
#include "TranscriptFixture.h"
#include "apptesting/DesktopServices.h"
#include "apptesting/GuiTest.h"
#include "apptesting/ModelFixture.h"

namespace lumvane::app {

class PaneTest : public ModelTest {
  protected:
    void TearDown() override {
        pane_.reset();
        draft_.reset();
    }

    ChatPane& makePane(PlatformServices services = testing::noServices(), int width = 640,
                       int height = 700) {
        if (!draft_) draft_ = std::make_unique<ChatDraft>();
        pane_ = std::make_unique<ChatPane>(model(), *draft_, std::move(services));
        pane_->resize(width, height);
        return *pane_;
    }

    ClaudeChat* stubChat(const QString& id, const QString& repoId, const Json& state,
                         const QList<ChatItem>& items = {}) {
        return testing::stubChat(model().claude(), id, repoId, state, items);
    }

    ChatComposer& composer() { return *pane_->composer(); }
    DraftEdit& field() { return *composer().draftField(); }
    ChatDraft& draft() { return *draft_; }
    template <class T = QAbstractButton>
    T* named(const QString& name) {
        return pane_->findChild<T*>(name);
    }

    // Whether the control is shown inside the pane (it and its parents up to the pane).
    bool shown(const QWidget* widget) const { return widget && widget->isVisibleTo(pane_.get()); }

    void pressReturn(Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(&field(), Qt::Key_Return, modifiers);
    }

    // Grabs the shown pane from the screen of the virtual X server the screenshot cases run on,
    // as a user sees it, into <build>/screenshots/<name>.png. A blank grab fails the case.
    void saveFromScreen(const QString& name) {
        pane_->repaint();
        const QImage image = pane_->screen()->grabWindow(pane_->winId()).toImage();
        EXPECT_EQ(image.size(), pane_->size() * pane_->devicePixelRatio());
        bool varied = false;
        for (int y = 0; y < image.height() && !varied; y += 3)
            for (int x = 0; x < image.width() && !varied; x += 3)
                varied = image.pixel(x, y) != image.pixel(0, 0);
        EXPECT_TRUE(varied) << "a blank grab of " << name.toStdString();
        image.save(testing::screenshotDir() + u'/' + name + QStringLiteral(".png"));
    }

    // The params of every "claude.send" so far.
    QList<Json> sends() const {
        QList<Json> params;
        for (const auto& request : sent("claude.send")) params << request.params();
        return params;
    }

    // The automation ids of the transcript's rows.
    QStringList rowIds() const {
        QStringList ids;
        const ChatTranscriptModel* rows = pane_->transcript()->transcript();
        for (int row = 0; row < rows->rowCount(); ++row)
            ids << rows->index(row).data(ChatTranscriptModel::AutomationIdRole).toString();
        return ids;
    }

    std::unique_ptr<ChatDraft> draft_;
    std::unique_ptr<ChatPane> pane_;
};

}  // namespace lumvane::app
