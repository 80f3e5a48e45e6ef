// A large two-line button: a symbol, then a title over a subtitle. The prominent
// form is white on the accent colour; the other is plain text on the card colour
// with a faint border.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

namespace lumvane::app {

class BigButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(QString title READ title)
    Q_PROPERTY(QString subtitle READ subtitle)
    Q_PROPERTY(QString symbol READ symbol)
    Q_PROPERTY(bool prominent READ prominent)

  public:
    BigButton(const QString& title, const QString& subtitle, const QString& icon, bool prominent,
              QWidget* parent = nullptr);

    QString title() const { return text(); }
    QString subtitle() const { return subtitle_; }
    QString symbol() const { return icon_; }
    bool prominent() const { return prominent_; }
    // The border's opacity: none on the prominent form.
    double borderOpacity() const { return prominent_ ? 0.0 : 0.12; }
    // The prominent form's fill: the blue deep enough for its title and subtitle in white.
    static QColor prominentFill();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString subtitle_;
    QString icon_;
    bool prominent_;
};

}  // namespace lumvane::app
