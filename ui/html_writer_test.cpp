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
  for (const auto& c : cases) {
    EXPECT_EQ(toHtml(span(c.data)), "<span>" + c.asText + "</span>") << c.data;
    EXPECT_EQ(toHtml(div(title(c.data))), "<div title=\"" + c.asAttr + "\"></div>") << c.data;
  }
}

TEST(HtmlWriter, NoInlineHandlersScriptUrlsOrRawTextElements) {
  EXPECT_EQ(toHtml(div(attr("onclick", "steal()"), attr("ONLOAD", "x"), attr("bad name", "x"))), "<div></div>");
  EXPECT_EQ(toHtml(a(href("javascript:alert(1)"), "x")), "<a href=\"about:blank\">x</a>");
  EXPECT_EQ(toHtml(a(href(" JaVa\tScript:alert(1)"), "x")), "<a href=\"about:blank\">x</a>");
  EXPECT_EQ(toHtml(img(src("data:image/png;base64,AAAA"))), "<img src=\"data:image/png;base64,AAAA\">");
  EXPECT_EQ(toHtml(div(make("script", "alert(1)"), make("style", "*{}"), "ok")), "<div>ok</div>");
}

TEST(HtmlWriter, VoidElementsTextareaValueAndBooleanAttributes) {
  EXPECT_EQ(toHtml(input(type("text"), value("a<b", 3), disabled())),
            "<input type=\"text\" value=\"a&lt;b\" data-rev=\"3\" disabled>");
  EXPECT_EQ(toHtml(textarea(value("</textarea><b>"))), "<textarea data-rev=\"0\">&lt;/textarea&gt;&lt;b&gt;</textarea>");
}

TEST(HtmlWriter, APasswordOrSecretFieldNeverCarriesItsValue) {
  EXPECT_EQ(toHtml(input(type("password"), value("s3cret", 2))), "<input type=\"password\" data-rev=\"2\">");
  EXPECT_EQ(toHtml(input(type("text"), secretValue(4))), "<input type=\"text\" data-secret data-rev=\"4\">");
  EXPECT_EQ(toHtml(input(type("text"), secretValue(1), value("typed", 1))),
            "<input type=\"text\" data-secret data-rev=\"1\">");
}

TEST(HtmlWriter, BindingsOfDisabledElementsAreNotOffered) {
  BindingTable table;
  auto tree = div(button(onClick("a.go", [] {}), "Go"), button(disabled(), onClick("a.stop", [] {}), "Stop"),
                  fieldset(disabled(), button(onClick("a.inner", [] {}), "Inner")),
                  li(onClick("row.open", "K-1", [] {}), "row"));
  std::string html = toHtml(tree, &table);
  EXPECT_NE(table.find("click", "a.go", ""), nullptr);
  EXPECT_EQ(table.find("click", "a.stop", ""), nullptr);
  EXPECT_EQ(table.find("click", "a.inner", ""), nullptr);
  EXPECT_NE(table.find("click", "row.open", "K-1"), nullptr);
  EXPECT_EQ(table.find("click", "row.open", "K-2"), nullptr);
  EXPECT_NE(html.find("data-on-click=\"row.open\" data-key=\"K-1\""), std::string::npos);
}

}  // namespace
}  // namespace ui
