#pragma once
// Showing outside text. Text read from disk, mods, archives, processes or the
// network goes into labels and message boxes as plain text (a QLabel or
// QMessageBox would otherwise render anything that looks like HTML as HTML),
// and into the HTML of text browsers only through htmlEscape.
#include <QString>

class QLabel;
class QWidget;

namespace tovrin {

// The one HTML escape of the launcher: & < > " and ' become entities.
QString htmlEscape(const QString& text);

// A label that shows `text` literally.
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr);

}  // namespace tovrin
