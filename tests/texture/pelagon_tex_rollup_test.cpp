// The texture's rollup page, driven as a user drives it: the module is loaded like
// the host loads it, the page opens in the host's material editor through the
// texture's parameter dialog, and clicks, typing, drags and colour picks go through
// the user driver. The preview grid is read back from the page's image.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "app/user_driver.h"
#include "host/custom_controls.h"
#include "host/gamma.h"
#include "host/mtl_editor.h"
#include "host/rand_generator.h"
#include "renderer/vray_context.h"
#include "support/plugin_faces.h"
#include "support/plugin_fixture.h"

namespace {

constexpr int kCellCount = 30;

struct Values {
  Color colors[6] = {Color(0, 0, 0), Color(1, 1, 1), Color(0, 0, 0), Color(0, 0, 0), Color(0, 0, 0), Color(0, 0, 0)};
  float amounts[6] = {1, 1, 0, 0, 0, 0};
  int seed = 0;
};

// Cell n's colour, column by column from the top left, as the page must paint it
// without gamma: draws 6n + 2 to 6n + 7 of one sequence seeded with the seed.
COLORREF ExpectedCell(const Values& v, int n) {
  RandGenerator rng;
  rng.srand(v.seed);
  for (int i = 0; i < 1 + 6 * n; ++i) rng.Rand01();
  float weights[6], sum = 0;
  for (int i = 0; i < 6; ++i) sum += weights[i] = v.amounts[i] / rng.Rand01();
  float rgb[3] = {0, 0, 0};
  for (int i = 0; i < 6; ++i) {
    rgb[0] += weights[i] * v.colors[i].r;
    rgb[1] += weights[i] * v.colors[i].g;
    rgb[2] += weights[i] * v.colors[i].b;
  }
  const auto byte = [sum](float c) { return static_cast<int>(c / sum * 255.f); };
  return RGB(byte(rgb[0]), byte(rgb[1]), byte(rgb[2]));
}

class TexRollupTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    ClearColorPickerAnswers();
    texture = NewTexture();
  }
  void TearDown() override {
    GetMtlEditor().Close();
    gammaMgr.enable = FALSE;
    gammaMgr.dispGamma = 2.2f;
    EXPECT_EQ(CustomControlInterfacesInUse(), 0);
    EXPECT_TRUE(GetMtlEditor().Pages().empty());
    PluginTest::TearDown();
  }
  // A texture of the scene, made through the plug-in's descriptor.
  Texmap* NewTexture() {
    auto* t = static_cast<Texmap*>(textureDesc()->Create(FALSE));
    GetCOREInterface()->AddSceneMtl(t);
    return t;
  }
  static void Apply(Texmap* t, const Values& v) {
    IPublishedParams& p = ParamsOf(t);
    for (int i = 0; i < 6; ++i) {
      const std::string n = std::to_string(i + 1);
      ASSERT_EQ(SetParam(p, ("Color" + n).c_str(), ColorValue(v.colors[i])), ParamResult::kOk);
      ASSERT_EQ(SetParam(p, ("Amount" + n).c_str(), FloatValue(v.amounts[i])), ParamResult::kOk);
    }
    ASSERT_EQ(SetParam(p, "Seed", IntValue(v.seed)), ParamResult::kOk);
  }
  HWND Open(Texmap* t) {
    EXPECT_TRUE(GetMtlEditor().Edit(t));
    return GetMtlEditor().Pages().empty() ? nullptr : GetMtlEditor().Pages()[0].window;
  }
  ParamValue P(const char* name) { return Param(ParamsOf(texture), name); }
  std::string Text(int id) {
    char text[64] = "";
    GetWindowText(driver.Control(id), text, sizeof(text));
    return text;
  }
  COLORREF Swatch(int id) {
    IColorSwatch* swatch = GetIColorSwatch(driver.Control(id));
    const COLORREF c = swatch ? swatch->GetColor() : CLR_INVALID;
    ReleaseIColorSwatch(swatch);
    return c;
  }
  // Cell n of the grid as the page shows it now; every pixel of the cell must agree.
  static COLORREF Cell(const WindowImage& page, int n) {
    const int x = 13 + 10 * (n / kCellCount), y = 110 + 10 * (n % kCellCount);
    const COLORREF c = page.at(x, y);
    if (page.at(x + 9, y + 9) != c || page.at(x + 9, y) != c) ADD_FAILURE() << "cell " << n << " is not one colour";
    return c;
  }
  static std::vector<COLORREF> Grid(HWND page) {
    const WindowImage image = CaptureWindow(page);
    std::vector<COLORREF> cells;
    for (int n = 0; n < kCellCount * kCellCount; ++n) cells.push_back(Cell(image, n));
    return cells;
  }

  Texmap* texture = nullptr;
  UserDriver driver;
};

TEST_F(TexRollupTest, ThePageOpensInTheEditorWithTheValuesAndClosingGivesEverythingBack) {
  Values v;
  v.colors[0] = Color(0.5f, 0.25f, 1.f);
  v.colors[4] = Color(0.2f, 0.4f, 0.6f);
  v.amounts[4] = 12.5f;
  v.seed = 321;
  Apply(texture, v);
  HWND page = Open(texture);
  ASSERT_NE(page, nullptr);
  const auto& pages = GetMtlEditor().Pages();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].title, "Parameters");
  EXPECT_EQ(pages[0].dialogTemplate, 124);
  EXPECT_TRUE(GetCOREInterface()->RollupPages().empty());  // the command panel has none
  // The seed spinner, six amount spinners and six swatches are held while it is open.
  EXPECT_EQ(CustomControlInterfacesInUse(), 13);
  struct TextCase {
    int id;
    const char* text;
  };
  const TextCase kTexts[] = {{1090, "321"}, {1093, "1.0"}, {1095, "1.0"}, {1097, "0.0"}, {1101, "12.5"}};
  for (const TextCase& c : kTexts) EXPECT_EQ(Text(c.id), c.text) << c.id;
  // Each channel times 255, rounded half up.
  struct SwatchCase {
    int id;
    COLORREF color;
  };
  const SwatchCase kSwatches[] = {
      {1022, RGB(128, 64, 255)}, {1023, RGB(255, 255, 255)}, {1024, RGB(0, 0, 0)}, {1026, RGB(51, 102, 153)}};
  for (const SwatchCase& c : kSwatches) EXPECT_EQ(Swatch(c.id), c.color) << c.id;
  // The limits: 0 to 100 for amounts, 0 to 65535 for the seed.
  driver.Type(1093, "150");
  driver.Type(1090, "70000");
  EXPECT_EQ(P("Amount1").f, 100.f);
  EXPECT_EQ(P("Seed").i, 65535);

  GetMtlEditor().Close();
  EXPECT_EQ(CustomControlInterfacesInUse(), 0);
  EXPECT_TRUE(GetMtlEditor().Pages().empty());
  EXPECT_FALSE(IsWindow(page));
}

TEST_F(TexRollupTest, GreyOfAHalfPaintsWithTheHostsDisplayGamma) {
  Values v;
  v.colors[0] = Color(0.5f, 0.5f, 0.5f);
  v.amounts[1] = 0;
  Apply(texture, v);
  struct Case {
    const char* name;
    BOOL enable;
    float gamma;
    int byte;
  };
  const Case kCases[] = {{"correction off", FALSE, 2.2f, 127},
                         {"display gamma 2.2", TRUE, 2.2f, 186},
                         {"display gamma 1", TRUE, 1.f, 127},
                         {"display gamma 1.8", TRUE, 1.8f, 173}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    gammaMgr.enable = c.enable;
    gammaMgr.dispGamma = c.gamma;
    HWND page = Open(texture);
    const std::vector<COLORREF> cells = Grid(page);
    for (COLORREF cell : cells) ASSERT_EQ(cell, RGB(c.byte, c.byte, c.byte));
    // The grid's right and bottom edges are not filled: the page shows through.
    const WindowImage image = CaptureWindow(page);
    EXPECT_NE(image.at(313, 200), cells[0]);
    EXPECT_NE(image.at(200, 410), cells[0]);
    EXPECT_NE(image.at(12, 200), cells[0]);
    GetMtlEditor().Close();
  }
}

TEST_F(TexRollupTest, EveryAcceptedChangeStoresItsValueAndRepaintsAtOnce) {
  struct Case {
    const char* name;
    std::function<void(UserDriver&)> act;
    const char* param;
    std::function<bool(const ParamValue&)> stored;
    bool repaints;
  };
  const Case kCases[] = {
      {"Enter in an amount field", [](UserDriver& d) { d.Type(1093, "0"); }, "Amount1",
       [](const ParamValue& p) { return p.f == 0.f; }, true},
      {"typing without Enter", [](UserDriver& d) { d.Type(1093, "0", false); }, "Amount1",
       [](const ParamValue& p) { return p.f == 1.f; }, false},
      {"dragging an amount spinner", [](UserDriver& d) { d.DragSpinner(1096, 3); }, "Amount2",
       [](const ParamValue& p) { return p.f > 1.f; }, true},
      {"a colour picked on a swatch",
       [](UserDriver& d) {
         d.AnswerColorPicker(RGB(255, 0, 0));
         d.Click(1022);
       },
       "Color1", [](const ParamValue& p) { return p.color == Color(1, 0, 0); }, true},
      {"a cancelled colour picker",
       [](UserDriver& d) {
         d.AnswerColorPicker(std::nullopt);
         d.Click(1022);
       },
       "Color1", [](const ParamValue& p) { return p.color == Color(0, 0, 0); }, false},
      {"Enter in the seed field", [](UserDriver& d) { d.Type(1090, "5"); }, "Seed",
       [](const ParamValue& p) { return p.i == 5; }, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    texture = NewTexture();
    HWND page = Open(texture);
    const std::vector<COLORREF> before = Grid(page);
    c.act(driver);
    EXPECT_TRUE(c.stored(P(c.param)));
    // The page itself is not marked for painting: what changed, the procedure painted.
    EXPECT_EQ(Grid(page) != before, c.repaints);
    GetMtlEditor().Close();
  }
  // All amounts but one at 0 paint the whole grid in that one colour.
  HWND page = Open(texture);
  driver.Type(1093, "0");
  for (COLORREF cell : Grid(page)) ASSERT_EQ(cell, RGB(255, 255, 255));
}

TEST_F(TexRollupTest, TheGridMixesColoursAsTheRendererDoes) {
  Values four;
  four.colors[0] = Color(0.9f, 0.1f, 0.1f);
  four.colors[2] = Color(0.1f, 0.8f, 0.2f);
  four.colors[5] = Color(0.2f, 0.3f, 0.95f);
  four.amounts[2] = 3;
  four.amounts[5] = 0.5f;
  four.seed = 9;
  Values darkSeed;
  darkSeed.amounts[0] = 4;
  darkSeed.seed = 65535;
  struct Case {
    const char* name;
    Values values;
  };
  const Case kCases[] = {{"a new texture", Values()}, {"four colours", four}, {"black outweighs", darkSeed}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    texture = NewTexture();
    Apply(texture, c.values);
    const std::vector<COLORREF> cells = Grid(Open(texture));
    // Column by column, one long sequence of draws.
    for (int n : {0, 1, 29, 30, 31, 899}) EXPECT_EQ(cells[size_t(n)], ExpectedCell(c.values, n)) << n;
    // The first cell draws what the texture draws for the instance registered as 0.
    VUtils::StaticMeshInterfacePrimitive instance;
    instance.primitiveId = 0;
    VUtils::MeshFacePrimitive face;
    face.owner = &instance;
    VUtils::VRayContext rc;
    rc.hitRecord.primitive = &face;
    const AColor rendered = texture->EvalColor(rc);
    const auto byte = [](float v) { return static_cast<int>(v * 255.f); };
    EXPECT_EQ(cells[0], RGB(byte(rendered.r), byte(rendered.g), byte(rendered.b)));
    GetMtlEditor().Close();
  }
}

TEST_F(TexRollupTest, AnotherTextureHandedToTheOpenPageIsTheOneEdited) {
  Values second;
  second.amounts[0] = 7;
  second.seed = 44;
  Texmap* other = NewTexture();
  Apply(other, second);
  HWND page = Open(texture);
  const std::vector<COLORREF> first = Grid(page);
  // The editor keeps the page and hands it the other texture of the same class.
  ASSERT_TRUE(GetMtlEditor().Edit(other));
  ASSERT_EQ(GetMtlEditor().Pages().size(), 1u);
  EXPECT_EQ(GetMtlEditor().Pages()[0].window, page);
  EXPECT_EQ(CustomControlInterfacesInUse(), 13);
  EXPECT_EQ(Text(1093), "7.0");
  EXPECT_EQ(Text(1090), "44");
  EXPECT_NE(Grid(page), first);
  driver.Type(1095, "3");
  EXPECT_EQ(Param(ParamsOf(other), "Amount2").f, 3.f);
  EXPECT_EQ(P("Amount2").f, 1.f);
  GetMtlEditor().Close();
  EXPECT_EQ(CustomControlInterfacesInUse(), 0);

  // The first texture's own page serves it again, after it served another.
  Open(texture);
  EXPECT_EQ(Text(1093), "1.0");
  driver.Type(1095, "2");
  EXPECT_EQ(P("Amount2").f, 2.f);
  EXPECT_EQ(Param(ParamsOf(other), "Amount2").f, 3.f);
  GetMtlEditor().Close();

  // A texture deleted after its page closed leaves nothing behind for the next page.
  GetCOREInterface()->ResetScene();
  texture = NewTexture();
  HWND again = Open(texture);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(CustomControlInterfacesInUse(), 13);
}

}  // namespace
