#include "app/text.h"

#include <QLabel>

namespace tovrin {

QString htmlEscape(const QString& text) {
    // toHtmlEscaped leaves the apostrophe alone; attribute values in single
    // quotes need it escaped as well.
    return text.toHtmlEscaped().replace(u'\'', QStringLiteral("&#39;"));
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

}  // namespace tovrin
