// A push button whose title takes as many lines as the width it is given needs, instead of being
// cut: a long caption in a narrow pane or at a large text size stays whole.
#pragma once

#include <QPushButton>

namespace lumvane::app {

class WrappingButton : public QPushButton {
    Q_OBJECT

  public:
    explicit WrappingButton(const QString& text, QWidget* parent = nullptr);

    // As narrow as its widest word; one line at its size hint.
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // What the style adds around the title, from the one-line size.
    QSize padding() const;
    QRect titleBounds(int textWidth) const;
};

}  // namespace lumvane::app
