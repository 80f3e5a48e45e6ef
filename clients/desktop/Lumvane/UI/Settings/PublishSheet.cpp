#include "Lumvane/UI/Settings/PublishSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumvane::app {

PublishSheet::PublishSheet(const ViewEnvironment&, QWidget* parent) : SheetFrame(12, parent) {
    setObjectName(QStringLiteral("publishSheet"));
    setWindowTitle(QStringLiteral("Publicar en GitHub"));
    column()->addWidget(heading(QStringLiteral("Publicar en GitHub"), this));
    column()->addWidget(
        secondaryText(QStringLiteral("Publicar en GitHub aún no está disponible."), this));
    auto* close = new QPushButton(QStringLiteral("Cerrar"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setDefault(true);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(close);
    column()->addLayout(row);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

}  // namespace lumvane::app
