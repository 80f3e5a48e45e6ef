// A label for a whole path: it wraps between folders and, where a name is longer than the line,
// inside the name, so no part of the path is ever cut.
#pragma once

#include <QLabel>

namespace lumvane::app {

class PathLabel : public QLabel {
    Q_OBJECT

  public:
    explicit PathLabel(const QString& path, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace lumvane::app
