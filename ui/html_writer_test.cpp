/*
 * Compares the exact text toHtml produces for small element trees with literal markup, so a change
 * of quoting, attribute order or escaping shows up as a failed string comparison. Two cases look
 * past the text: one writes a page as islands and puts it back together with assemble, the other
 * passes a BindingTable and looks up which actions the page may send back.
 */
#include "ui/html_writer.hpp"

#include <gtest/gtest.h>

namespace ui {
namespace {

TEST(HtmlWriter, TextAndAttributesFromDataAreEscaped) {
  struct Case {
    std::string data;
    std::string asText;
    std::string asAttr;
  };
  const Case cases[] = {
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"a & b", "a &amp; b", "a &amp; b"},
      {"\" onmouseover=\"x", "\" onmouseover=\"x", "&quot; onmouseover=&quot;x"},
      {"it's", "it's", "it&#39;s"},
      {"<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;", "&lt;img src=x onerror=alert(1)&gt;"},
  };
  // Each row is written twice, since the two contexts differ only in quotes: it's stays as it is
  // in text but becomes it&#39;s inside an attribute. The data is streamed into the failure
  // message to name the row.
  for (const auto& c : cases) {
    EXPECT_EQ(toHtml(span(c.data)), "<span>" + c.asText + "</span>") << c.data;
    EXPECT_EQ(toHtml(div(title(c.data))), "<div title=\"" + c.asAttr + "\"></div>") << c.data;
  }
}

TEST(HtmlWriter, NoInlineHandlersScriptUrlsOrRawTextElements) {
  // All three attributes vanish: ONLOAD shows that the handler check ignores case, and a name with
  // a space would be parsed as two attributes.
  EXPECT_EQ(toHtml(div(attr("onclick", "steal()"), attr("ONLOAD", "x"), attr("bad name", "x"))), "<div></div>");
  EXPECT_EQ(toHtml(a(href("javascript:alert(1)"), "x")), "<a href=\"about:blank\">x</a>");
  // Browsers strip leading spaces and embedded tabs from a URL before reading its scheme, so this
  // spelling must be caught like the plain one.
  EXPECT_EQ(toHtml(a(href(" JaVa\tScript:alert(1)"), "x")), "<a href=\"about:blank\">x</a>");
  EXPECT_EQ(toHtml(img(src("data:image/png;base64,AAAA"))), "<img src=\"data:image/png;base64,AAAA\">");
  EXPECT_EQ(toHtml(div(make("script", "alert(1)"), make("style", "*{}"), "ok")), "<div>ok</div>");
}

// Markup the page's parser would read as another tree (found by fuzz/html_fuzz.cpp).
TEST(HtmlWriter, WritesWhatTheParserReadsBackAsBuilt) {
  // A carriage return would become a line feed.
  EXPECT_EQ(toHtml(span("a\r\nb")), "<span>a&#13;\nb</span>");
  EXPECT_EQ(toHtml(div(title("a\rb"))), "<div title=\"a&#13;b\"></div>");
  // The parser drops one line feed right after <pre> and <textarea>.
  EXPECT_EQ(toHtml(make("pre", "\n  indented")), "<pre>\n\n  indented</pre>");
  EXPECT_EQ(toHtml(textarea(value("\nsecond line"))), "<textarea data-rev=\"0\">\n\nsecond line</textarea>");
  EXPECT_EQ(toHtml(make("pre", "no newline")), "<pre>no newline</pre>");
  // Inside a textarea markup is text: element children are not written.
  EXPECT_EQ(toHtml(textarea(span("x"), "y")), "<textarea>y</textarea>");
  // Attribute names are case-insensitive: one attribute, and "HREF" is checked like "href".
  EXPECT_EQ(toHtml(div(attr("id", "a"), attr("ID", "b"))), "<div id=\"b\"></div>");
  EXPECT_EQ(toHtml(a(attr("HREF", "javascript:alert(1)"), "x")), "<a HREF=\"about:blank\">x</a>");
  // An island key with a NUL would reach the page as another id: the part is written in place.
  const WrittenPage page = writePage(div(span(island(std::string("r\0w", 3)), "a"), span(island("rw"), "b")));
  // The root counts as the first island, so only the second span has its own.
  ASSERT_EQ(page.islands.size(), 2u);
  EXPECT_EQ(page.islands[1].id, "rw");
  EXPECT_EQ(assemble(page), "<div><span id=\"rw\">a</span><span id=\"rw\">b</span></div>");
}

TEST(HtmlWriter, VoidElementsTextareaValueAndBooleanAttributes) {
  EXPECT_EQ(toHtml(input(type("text"), value("a<b", 3), disabled())),
            "<input type=\"text\" value=\"a&lt;b\" data-rev=\"3\" disabled>");
  EXPECT_EQ(toHtml(textarea(value("</textarea><b>"))), "<textarea data-rev=\"0\">&lt;/textarea&gt;&lt;b&gt;</textarea>");
}

TEST(HtmlWriter, APasswordOrSecretFieldNeverCarriesItsValue) {
  EXPECT_EQ(toHtml(input(type("password"), value("s3cret", 2))), "<input type=\"password\" data-rev=\"2\">");
  EXPECT_EQ(toHtml(input(type("text"), secretValue(4))), "<input type=\"text\" data-secret data-rev=\"4\">");
  // The secret mark wins even when an ordinary value is set after it.
  EXPECT_EQ(toHtml(input(type("text"), secretValue(1), value("typed", 1))),
            "<input type=\"text\" data-secret data-rev=\"1\">");
}

TEST(HtmlWriter, BindingsOfDisabledElementsAreNotOffered) {
  BindingTable table;
  // The inner button is not disabled itself; its binding is left out because the fieldset around
  // it is.
  auto tree = div(button(onClick("a.go", [] {}), "Go"), button(disabled(), onClick("a.stop", [] {}), "Stop"),
                  fieldset(disabled(), button(onClick("a.inner", [] {}), "Inner")),
                  li(onClick("row.open", "K-1", [] {}), "row"));
  std::string html = toHtml(tree, &table);
  EXPECT_NE(table.find("click", "a.go", ""), nullptr);
  EXPECT_EQ(table.find("click", "a.stop", ""), nullptr);
  EXPECT_EQ(table.find("click", "a.inner", ""), nullptr);
  EXPECT_NE(table.find("click", "row.open", "K-1"), nullptr);
  // The row's key is part of the lookup, so an event naming a key that was not rendered finds
  // nothing.
  EXPECT_EQ(table.find("click", "row.open", "K-2"), nullptr);
  EXPECT_NE(html.find("data-on-click=\"row.open\" data-key=\"K-1\""), std::string::npos);
}

}  // namespace
}  // namespace ui
