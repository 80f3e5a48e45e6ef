#pragma once

// A settings screen or pane over a model that talks to the real engine in a sandbox.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QRegularExpression>

#include <memory>

#include "apptesting/GuiTest.h"
#include "apptesting/ModelAccess.h"
#include "apptesting/ModelFixture.h"

namespace lumvane::app {

class SettingsTest : public ModelTest {
  protected:
    // Shows a widget made over the model; it goes before the model.
    template <class W>
    W& show(std::unique_ptr<W> widget) {
        widget->resize(760, 560);
        testing::showAndSettle(widget.get());
        W& shown = *widget;
        shown_ = std::move(widget);
        return shown;
    }

    // The visible label of `root` with exactly this text, if any.
    static QLabel* visibleLabel(QWidget* root, const QString& text) {
        for (QLabel* label : root->findChildren<QLabel*>())
            if (label->isVisibleTo(root) && label->text() == text) return label;
        return nullptr;
    }

    // Every visible label's text, in plain form for rich ones.
    static QStringList visibleTexts(QWidget* root) {
        QStringList texts;
        for (QLabel* label : root->findChildren<QLabel*>()) {
            if (!label->isVisibleTo(root)) continue;
            texts << (label->textFormat() == Qt::RichText ? plain(label->text()) : label->text());
        }
        return texts;
    }

    static QString plain(const QString& html);

    std::unique_ptr<QWidget> shown_;
};

inline QString SettingsTest::plain(const QString& html) {
    QString text = html;
    text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    return text.replace(QStringLiteral("&amp;"), QStringLiteral("&"))
        .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .replace(QStringLiteral("&#39;"), QStringLiteral("'"));
}

}  // namespace lumvane::app
