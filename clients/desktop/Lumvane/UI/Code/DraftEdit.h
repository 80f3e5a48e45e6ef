// The field the message is written in: plain text that grows from 2 to 12 lines and then
// scrolls. While empty it is as tall as its placeholder wrapped at its width, so that text is
// never cut. Tab and Return go to `keyHandler` before the field sees them; Tab that is not taken
// moves the focus on.
#pragma once

#include <QPlainTextEdit>

#include <functional>

namespace lumvane::app {

class DraftEdit : public QPlainTextEdit {
    Q_OBJECT

  public:
    static constexpr int kMinLines = 2;
    static constexpr int kMaxLines = 12;

    explicit DraftEdit(QWidget* parent = nullptr);

    // True when it took the key press.
    std::function<bool(QKeyEvent*)> keyHandler;

    // Sets the placeholder and makes room for all its lines.
    void setPlaceholder(const QString& text);

    // The lines the field is tall enough for now.
    int shownLines() const { return shownLines_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void updateHeight();
    int placeholderLines() const;

    int shownLines_ = kMinLines;
};

}  // namespace lumvane::app
