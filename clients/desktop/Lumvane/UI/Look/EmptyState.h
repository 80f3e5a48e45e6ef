// A placeholder for a pane with nothing to show: a large symbol over a title,
// an optional description and optional action controls, centred.
#pragma once

#include <QHBoxLayout>
#include <QLabel>
#include <QString>
#include <QWidget>

namespace lumvane::app {

class SymbolView;

class EmptyState : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString symbol READ symbol)

  public:
    EmptyState(const QString& title, const QString& systemImage, const QString& description = {},
               QWidget* parent = nullptr);

    QString symbol() const;
    QLabel* titleLabel() const { return title_; }
    // Null when there is no description.
    QLabel* descriptionLabel() const { return description_; }
    // Adds a control (a button) under the texts, in order.
    void addControl(QWidget* control);

  protected:
    void changeEvent(QEvent* event) override;

  private:
    SymbolView* image_;
    QLabel* title_;
    QLabel* description_ = nullptr;
    QHBoxLayout* actions_;
};

}  // namespace lumvane::app
