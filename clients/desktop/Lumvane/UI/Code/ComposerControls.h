// The composer's painted controls: the round stop and send buttons, the plain symbol buttons
// (attach, compact, a chip's remove), the context gauge and an attachment chip. Their sizes
// follow the text scale.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QUrl>
#include <QWidget>

#include "Lumvane/UI/Look/Accessibility.h"

namespace lumvane::app {

// A square of 28 × the text scale on a colour, corner radius 8, a bold white symbol of
// 13 × the scale in the middle.
class RoundButton : public QAbstractButton {
    Q_OBJECT

  public:
    RoundButton(const QString& symbol, QWidget* parent = nullptr);
    void setFill(const QColor& fill);
    QColor fill() const { return fill_; }
    QString symbol() const { return symbol_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString symbol_;
    QColor fill_;
};

// A symbol on nothing, in the secondary colour, in a square of `side` × the text scale (a
// thin circle around it when `ringed`); the symbol is `symbolSide` × the scale.
class SymbolButton : public QAbstractButton {
    Q_OBJECT

  public:
    SymbolButton(const QString& symbol, double side, double symbolSide, bool ringed,
                 QWidget* parent = nullptr);
    QString symbol() const { return symbol_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString symbol_;
    double side_;
    double symbolSide_;
    bool ringed_;
};

// How full the chat's context is: a small ring filled to the clamped fraction, tinted by how
// close it is to the limit. Its accessible name says the percentage.
class ContextGauge : public QWidget, public AccessibleControl {
    Q_OBJECT

  public:
    explicit ContextGauge(QWidget* parent = nullptr);
    void setFraction(double fraction, std::optional<qint64> tokens, std::optional<qint64> window);
    double fraction() const { return fraction_; }
    QColor tint() const;

    QSize sizeHint() const override { return {22, 22}; }

    QAccessible::Role accessibleRole() const override { return QAccessible::ProgressBar; }
    QString accessibleValue() const override;
    void accessiblePress() override {}

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double fraction_ = 0;
};

// One attached file or folder: its icon and name on a capsule, the full path as its tooltip,
// and a button that removes it.
class AttachmentChip : public QWidget {
    Q_OBJECT

  public:
    AttachmentChip(const QUrl& url, QWidget* parent = nullptr);
    const QUrl& url() const { return url_; }
    SymbolButton* removeButton() const { return remove_; }

  signals:
    void removeRequested(const QUrl& url);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QUrl url_;
    SymbolButton* remove_;
};

}  // namespace lumvane::app
