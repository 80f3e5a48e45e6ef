// The conflict resolver's «Resultado»: a code editor where Tab writes a tab (a file may need
// them), and Ctrl+Tab and Ctrl+Shift+Tab leave it for the next and the previous control, as in
// other text editors, so the keyboard is never caught in it.
#pragma once

#include <QPlainTextEdit>

namespace lumvane::app {

class ResultEditor : public QPlainTextEdit {
    Q_OBJECT

  public:
    explicit ResultEditor(QWidget* parent = nullptr);

    // The help line that says so, shown under the editor and heard with it.
    static QString keysHelp();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace lumvane::app
