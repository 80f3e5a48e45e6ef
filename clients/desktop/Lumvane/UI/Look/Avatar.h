// A round avatar with a person's initials, coloured from their e-mail address.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <cstdint>

class QPainter;

namespace lumvane::app {

class Avatar : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString initials READ initials)

  public:
    Avatar(const QString& name, const QString& email, int size, QWidget* parent = nullptr);

    QString initials() const { return initials(name_); }
    QColor color() const { return color(email_); }

    // The first whole character of each of the first two space-separated
    // words, upper-cased; "?" when there are none.
    static QString initials(const QString& name);
    // h = (h × 31 + v) mod 65536 over the Unicode scalar values of the text.
    static std::uint16_t colorHash(const QString& email);
    static QColor color(const QString& email);
    // Draws the avatar into `circle` (a square), for lists that paint rather than build widgets.
    static void paint(QPainter& painter, const QRectF& circle, const QString& name,
                      const QString& email);

    QSize sizeHint() const override { return {size_, size_}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString name_;
    QString email_;
    int size_;
};

}  // namespace lumvane::app
