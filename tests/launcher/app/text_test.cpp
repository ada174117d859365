// Outside text in the launcher: the one HTML escape and plain-text labels.
#include "app/text.h"

#include <gtest/gtest.h>

#include <QLabel>

namespace tovrin {
namespace {

// Each character is escaped exactly once: an existing entity such as &amp; is escaped again rather
// than kept, and both double and single quotes are replaced.
TEST(LauncherText, EscapesHtmlOnce) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"", ""},
        {"plain mod", "plain mod"},
        {"<b>bold</b>", "&lt;b&gt;bold&lt;/b&gt;"},
        {"a & b", "a &amp; b"},
        {"&amp;", "&amp;amp;"},
        {"say \"hi\" it's", "say &quot;hi&quot; it&#39;s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(htmlEscape(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// An img tag stays as literal text because the label is set to plain format, and the test deletes
// the label itself.
TEST(LauncherText, PlainLabelShowsMarkupLiterally) {
    QLabel* label = plainLabel(QStringLiteral("<img src=x>"));
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), "<img src=x>");
    delete label;
}

}  // namespace
}  // namespace tovrin
