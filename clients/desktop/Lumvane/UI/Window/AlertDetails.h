// The details under the error alert's message: git's or the remote's own lines (English, meant
// for the curious and for the AI), behind «Mostrar detalles», as plain text that can be read,
// selected and copied by mouse, keyboard and screen reader.
#pragma once

#include <QWidget>

class QPlainTextEdit;
class QPushButton;

namespace lumvane::app {

class AlertDetails : public QWidget {
    Q_OBJECT

  public:
    // `detail` as alertDetail gives it; shown at once when `open`.
    AlertDetails(const QString& detail, bool open, QWidget* parent = nullptr);

    // «Mostrar detalles», or «Ocultar detalles» while they show.
    QPushButton* toggle() const { return toggle_; }
    QPlainTextEdit* text() const { return text_; }
    bool isOpen() const;
    void setOpen(bool open);

  private:
    QPushButton* toggle_;
    QPlainTextEdit* text_;
};

}  // namespace lumvane::app
