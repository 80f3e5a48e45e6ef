// A rounded surface holding one screen section: an optional heading over the
// caller's content, with the card colour and a faint border.
#pragma once

#include <QFrame>
#include <QString>
#include <QVBoxLayout>

#include <optional>

namespace lumvane::app {

class HeadingLabel;

class Card : public QFrame {
    Q_OBJECT

  public:
    // The screens use a padding of 14.
    explicit Card(const std::optional<QString>& title = std::nullopt, int padding = 14,
                  QWidget* content = nullptr, QWidget* parent = nullptr);

    // Null when the card has no title.
    HeadingLabel* titleLabel() const { return title_; }
    QWidget* content() const { return content_; }
    void setContent(QWidget* content);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QVBoxLayout* column_;
    HeadingLabel* title_ = nullptr;
    QWidget* content_ = nullptr;
};

}  // namespace lumvane::app
