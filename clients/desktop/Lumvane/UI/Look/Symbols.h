// The app's symbols: one-colour SVG icons kept in the app's resources under the
// symbol names the screens use ("house", "doc.text", …), drawn in a tint.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QPainter;

namespace lumvane::app {

enum class TextStyle;

// The resource path of a symbol's SVG (whether or not it exists).
QString symbolResource(const QString& name);
bool hasSymbol(const QString& name);
// Every symbol the resources hold.
QStringList symbolNames();

// Draws a symbol fitted into `rect` in `tint`. A name the table lacks draws
// nothing and is reported once on stderr.
void paintSymbol(QPainter& painter, const QRectF& rect, const QString& name, const QColor& tint);
// A square rendering `size` pixels wide; a null pixmap for an unknown name.
QPixmap symbolPixmap(const QString& name, int size, const QColor& tint,
                     qreal devicePixelRatio = 1.0);
QIcon symbolIcon(const QString& name, const QColor& tint);

// Gives a button a symbol beside its text: the icon in `tint` (the button's
// text colour when invalid) and the symbol's name in its "symbol" property.
void setButtonSymbol(QAbstractButton* button, const QString& name, const QColor& tint = {});

// The size a symbol takes beside text of the given pixel size.
int symbolSizeForText(int pixelSize);

// A symbol on its own. Decorative: it carries no accessible name unless the
// caller gives one. Its size follows a text style at the current text scale,
// or a fixed pixel size.
class SymbolView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString symbol READ symbol WRITE setSymbol)
    Q_PROPERTY(QColor tint READ tint WRITE setTint)

  public:
    explicit SymbolView(const QString& symbol, QWidget* parent = nullptr);

    QString symbol() const { return symbol_; }
    void setSymbol(const QString& symbol);
    // An invalid colour draws in the palette's text colour.
    QColor tint() const { return tint_; }
    void setTint(const QColor& tint);
    // Sized like text of this style (the default is body).
    void setTextStyle(TextStyle style);
    // A fixed size in pixels, leaving the text scale out.
    void setPixelSize(int size);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int side() const;

    QString symbol_;
    QColor tint_;
    std::optional<TextStyle> style_;
    int fixedSize_ = 0;
};

}  // namespace lumvane::app
