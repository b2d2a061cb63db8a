// The layout view rendered into an image: the picture, caption and grid,
// which shapes are drawn, how styles fill and stroke, arrowheads, handles
// and repaint areas; the preview and relief pictures.

#include "heightgrid/heightgrid.h"
#include "layout/model/boxshape.h"
#include "layout/model/layoutdocument.h"
#include "layout/model/polyshape.h"
#include "layout/model/textshape.h"
#include "layout/render/layoutrenderer.h"
#include "layout/render/mapimages.h"
#include "layout/render/shapepainter.h"

#include "support/tempfolder.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

namespace {

// Checks the layout renderer by painting a document into an image and reading single pixels at
// layout points. Each test builds a View, which owns a document with a one-colour preview picture,
// a mapping that puts layout point (0, 0) at the centre of the viewport, a renderer and its
// options. The test then adds shapes, sets options and calls render. Pixel checks go through
// pixelOf, so they follow whatever scale the mapping has. Other tests call the renderer's and
// painter's static helpers directly, and the MapImages tests turn a bitmap and a height grid into
// images.
constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kGrey = 0xFF808080;
constexpr QRgb kGridGap = 0xFFC8C8C8;
constexpr QRgb kPreview = 0xFF1E8C3C;

// A view of a map pageWidth x pageHeight units whose preview is one colour,
// at 100 pixels per inch (one unit is one pixel at scale 1).
struct View {
    LayoutDocument doc;
    ViewMapping mapping;
    LayoutRenderer renderer;
    // Passed to every render call; tests set the grid, selection, active view, printing, picture
    // mode, clip and moving shapes here before rendering.
    LayoutRenderer::Options options;
    // The last rendered picture; at reads from it, so render must run before any pixel check.
    QImage image;

    // An empty page size leaves the document without a preview picture, which
    // withoutAPreviewOnlyGreyIsDrawn relies on.
    explicit View(QSize page = {128, 64}, QRgb preview = kPreview, double scale = 1.0,
                  QSize viewport = {300, 200}) {
        if (!page.isEmpty()) {
            QImage picture(page, QImage::Format_RGB32);
            picture.fill(preview);
            doc.setPreviewImage(picture);
        }
        // The page size is computed after the preview is set, so the mapping below gets the
        // picture's size, 128 x 64 units by default, as the edge checks in the first test show.
        doc.computePageSize();
        mapping.setDpi(100, 100);
        mapping.setPageSize(QSize(doc.pageWidth(), doc.pageHeight()));
        mapping.setViewportSize(viewport);
        mapping.setScale(scale);
        // Centring on the origin puts layout (0, 0) at device (150, 100) in the default 300 x 200
        // viewport, with layout y growing upward: the map area's corner (-64, 32) lands at device
        // (86, 68).
        mapping.centreOn(QPointF(0, 0));
    }

    // Hands ownership to the document and returns the raw pointer, so a test can still hide, page,
    // select or move the shape after adding it.
    template <typename T> T* add(std::unique_ptr<T> shape) {
        T* raw = shape.get();
        doc.add(std::move(shape));
        return raw;
    }

    const QImage& render() {
        // A new image each call keeps nothing from an earlier render, and magenta is a colour no
        // check expects, so any pixel the renderer leaves unpainted fails instead of passing as
        // grey or black.
        image = QImage(mapping.viewportSize(), QImage::Format_RGB32);
        image.fill(Qt::magenta);
        QPainter painter(&image);
        renderer.render(painter, doc, mapping, options);
        return image;
    }

    // The pixel showing the layout point.
    QPoint pixelOf(QPointF layout) const {
        // Flooring picks the pixel the device point falls in; tests add 0.5 to land mid-pixel,
        // e.g. layout (63.5, -31.5) maps to device (213.5, 131.5) and so to pixel (213, 131).
        const QPointF d = mapping.toDevice(layout);
        return QPoint(int(std::floor(d.x())), int(std::floor(d.y())));
    }
    QRgb at(QPointF layout) const { return image.pixel(pixelOf(layout)); }
};

// Opaque, solid, a green outline 3 units wide, and styleFlags 0 so nothing is drawn until a test
// sets the flags; the tests use 1 where only an outline is checked, 2 where only a fill is and 3
// where both are.
DrawStyle plainStyle() {
    DrawStyle s;
    s.styleFlags = 0;
    s.transparency = 0;
    s.dashStyle = 0;
    s.lineWidth = 3;
    s.lineColor = 0xFF00FF00;
    return s;
}

TEST(Rendering, viewShowsThePreviewGreyAroundAndTheCaption) {
    View v;
    v.doc.setMapFile("hills.dem");
    LayoutSettings settings;
    settings.cellsX = 2;
    settings.cellsY = 1;
    v.doc.setSettings(settings);
    v.render();
    // (10, -10) lies inside the 128 x 64 picture; (64.5, 0) lies half a unit past its right edge,
    // where the grey surround begins.
    EXPECT_EQ(v.at({10, -10}), kPreview);
    EXPECT_EQ(v.at({63.5, -31.5}), kPreview);
    // Device pixel (5, 5) is well outside the map area, which starts at device (86, 68).
    EXPECT_EQ(v.image.pixel(5, 5), kGrey);
    EXPECT_EQ(v.at({64.5, 0}), kGrey);
    EXPECT_EQ(LayoutRenderer::caption(v.doc), "hills.dem (2x1 cells)");
    // Counts the import chose itself are stored as 0; the caption shows the
    // map's.
    v.doc.setSettings(LayoutSettings{});
    EXPECT_EQ(LayoutRenderer::caption(v.doc), "hills.dem (2x1 cells)");
    v.doc.setSettings(settings);
    // A layout saved away from its map names it by a path from the layout's
    // folder; the caption still names the file alone.
    v.doc.setMapFile("../../maps/hills.dem");
    EXPECT_EQ(LayoutRenderer::caption(v.doc), "hills.dem (2x1 cells)");
    v.doc.setMapFile("hills.dem");

    // The caption: light yellow text on grey in the map area's top-left corner.
    std::set<QRgb> colours;
    // The box is scanned for both colours rather than exact pixels, since where the glyphs fall
    // depends on the font.
    const QPoint corner = v.pixelOf({-64, 32});
    for (int y = corner.y(); y < corner.y() + 16; ++y)
        for (int x = corner.x(); x < corner.x() + 60; ++x)
            colours.insert(v.image.pixel(x, y));
    EXPECT_TRUE(colours.count(0xFFFFFFC8));
    EXPECT_TRUE(colours.count(kGrey));
}

// With no preview every sampled pixel, every seventh in both directions, must be grey even with
// the grid on, so neither magenta nor any other colour shows through.
TEST(Rendering, withoutAPreviewOnlyGreyIsDrawn) {
    View v(QSize(0, 0));
    v.options.gridVisible = true;
    v.mapping.zoomToFit();
    v.render();
    for (int y = 0; y < v.image.height(); y += 7)
        for (int x = 0; x < v.image.width(); x += 7)
            ASSERT_EQ(v.image.pixel(x, y), kGrey) << x << "," << y;
}

TEST(Rendering, zoomedOutPictureIsAveragedNotSampled) {
    // Alternating black and white columns of one pixel at a quarter size:
    // averaging gives mid grey where sampling would give black or white.
    // The points lie in the lower half, 64 pixels below the caption's top
    // whatever font the caption gets.
    View v(QSize(256, 512), kBlack, 0.25);
    QImage stripes(256, 512, QImage::Format_RGB32);
    for (int x = 0; x < 256; ++x)
        for (int y = 0; y < 512; ++y)
            stripes.setPixel(x, y, x % 2 ? 0xFFFFFFFF : kBlack);
    v.doc.setPreviewImage(stripes);
    // At scale 0.25 each device pixel covers four picture columns, two black and two white, so
    // their mean green is about 127; the test allows 20 either way.
    v.render();
    for (QPointF p : {QPointF(0, -100), QPointF(40, -150), QPointF(-80, -200)})
        EXPECT_NEAR(qGreen(v.at(p)), 127, 20) << p.x() << "," << p.y();
}

TEST(Rendering, gridLinesEveryCellButNoneAtZero) {
    enum Line { None, Dashed, Solid };
    struct Case {
        int pageWidth;
        int x;
        Line line;
    };
    // Columns are checked down the lower half, away from the caption (up to
    // 30 pixels tall, whatever font it gets) and the horizontal lines.
    const Case cases[] = {{128, -64, Solid}, {128, 0, None},     {128, 63, Solid},
                          {128, 32, None},   {256, -128, Solid}, {256, -64, Dashed},
                          {256, 0, None},    {256, 64, Dashed},  {256, 127, Solid}};
    // Each case gets its own view, 300 x 100 pixels, and probes one column at 30 pixel centres
    // from y -27.5 to 1.5.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.pageWidth << " x " << c.x);
        View v(QSize(c.pageWidth, 64), kPreview, 1.0, QSize(300, 100));
        v.options.gridVisible = true;
        v.render();
        std::set<QRgb> colours;
        for (int y = -28; y < 2; ++y)
            colours.insert(v.at({c.x + 0.5, y + 0.5}));
        // The 128-unit page spans x -64 to 63, so both probes at its ends hit the border; the
        // 256-unit page shows dashed lines at -64 and 64 but none at its centre 0.
        switch (c.line) {
        case None:
            EXPECT_EQ(colours, std::set<QRgb>{kPreview});
            break;
        case Solid:
            EXPECT_EQ(colours, std::set<QRgb>{kGrey});
            break;
        case Dashed:
            EXPECT_EQ(colours, (std::set<QRgb>{kGrey, kGridGap}));
            break;
        }
    }
    // The bottom border and the top border; no grid when it is off.
    View v;
    v.options.gridVisible = true;
    v.render();
    EXPECT_EQ(v.at({10.5, -31.5}), kGrey);
    EXPECT_EQ(v.at({10.5, 31.5}), kGrey);
    EXPECT_EQ(v.at({10.5, 0.5}), kPreview);
    // With the grid off, the border rows and the left column show the preview.
    v.options.gridVisible = false;
    v.render();
    EXPECT_EQ(v.at({-63.5, -10.5}), kPreview);
    EXPECT_EQ(v.at({10.5, -31.5}), kPreview);
}

TEST(Rendering, onlyVisibleShapesOfTheCurrentPageAreDrawn) {
    View v;
    v.doc.setPageCount(2);
    // Each box is 10 units square with its lower-left corner at (x, 0) and a solid red fill; the
    // returned pointer lets the caller hide it or move it to another page.
    auto make = [&](int x) {
        auto r = std::make_unique<BoxShape>(LayoutRect(x, 10, x + 10, 0));
        DrawStyle s = plainStyle();
        s.styleFlags = 2;
        s.fillKind = 0;
        s.fillColor = 0xFFFF0000;
        r->setStyle(s);
        return v.add(std::move(r));
    };
    make(-40);
    make(-20)->setHidden(true);
    // The document shows page 1 at first, so this box appears only after goToPage(2), when the
    // page-1 box disappears.
    make(0)->setPage(2);
    v.render();
    EXPECT_EQ(v.at({-35, 5}), 0xFFFF0000);
    // The hidden box's area shows the preview.
    EXPECT_EQ(v.at({-15, 5}), kPreview);
    EXPECT_EQ(v.at({5, 5}), kPreview);
    v.doc.goToPage(2);
    v.render();
    EXPECT_EQ(v.at({-35, 5}), kPreview);
    EXPECT_EQ(v.at({5, 5}), 0xFFFF0000);
}

TEST(Rendering, solidFillAlphaComesFromTransparency) {
    struct Case {
        int transparency;
        int alpha;
    };
    // Alpha is 255 x (100 - transparency) / 100 with the fraction dropped: 35 gives 165.75, so
    // 165; 65 gives 89.25, so 89; 90 gives 25.5, so 25.
    const Case cases[] = {{0, 255}, {35, 165}, {50, 127}, {65, 89}, {90, 25}, {100, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "transparency " << c.transparency);
        DrawStyle s = plainStyle();
        s.transparency = uint8_t(c.transparency);
        // The fill colour's own alpha, 0x12, plays no part: solidFillColor gives opaque-white RGB
        // with its alpha taken from transparency alone.
        s.fillColor = 0x12FFFFFF;
        EXPECT_EQ(ShapePainter::solidFillColor(s).alpha(), c.alpha);
        EXPECT_EQ(ShapePainter::solidFillColor(s).rgb(), 0xFFFFFFFF);

        View v(QSize(128, 64), kBlack);
        auto r = std::make_unique<BoxShape>(LayoutRect(-10, 10, 10, -10));
        s.styleFlags = 2;
        s.fillKind = 0;
        r->setStyle(s);
        v.add(std::move(r));
        v.render();
        // White at alpha a over a black preview leaves red and blue near a; the tolerance of 1
        // covers blending round-off.
        EXPECT_NEAR(qRed(v.at({0, 0})), c.alpha, 1);
        EXPECT_NEAR(qBlue(v.at({0, 0})), c.alpha, 1);
    }
}

// A shape of each kind filled with each kind of fill, over black.
TEST(Rendering, everyShapeKindTakesEveryFillKind) {
    // The picture fills read this 4 x 4 magenta PNG from a scratch folder; the block limits the
    // QImage to writing the file.
    const std::filesystem::path picturePath = scratchPath("picture") += ".png";
    {
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(0xFFFF00FF);
        ASSERT_TRUE(picture.save(QString::fromStdString(picturePath.string())));
    }

    // outlineAtLeftEdge marks shapes whose outline passes through layout (-20, 0); the curves'
    // outlines need not, so they skip that probe.
    struct ShapeKind {
        const char* name;
        std::function<std::unique_ptr<LayoutShape>()> make;
        bool outlineAtLeftEdge;
    };
    auto poly = [](uint8_t kind, std::vector<QPoint> points) {
        auto p = std::make_unique<PolyShape>();
        p->setPolyKind(kind);
        p->setPoints(points);
        return p;
    };
    const std::vector<QPoint> corners{{-20, -15}, {20, -15}, {20, 15}, {-20, 15}};
    // Every box shape uses the same 40 x 30 bounds centred on the origin as the polygon's corners.
    auto rectOf = [](uint8_t shape) {
        auto r = std::make_unique<BoxShape>(LayoutRect(-20, 15, 20, -15));
        r->setShape(shape);
        r->setRoundness(QSize(8, 8));
        return r;
    };
    const ShapeKind shapes[] = {
        {"rectangle", [&] { return rectOf(BoxShape::Rectangle); }, true},
        {"round rectangle", [&] { return rectOf(BoxShape::RoundRectangle); }, true},
        {"ellipse", [&] { return rectOf(BoxShape::Ellipse); }, true},
        {"polygon", [&] { return poly(PolyShape::Polygon, corners); }, true},
        {"closed curve", [&] { return poly(PolyShape::ClosedCurve, corners); }, false},
        {"open curve",
         [&] {
             return poly(PolyShape::OpenCurve, {{-20, -15}, {0, 15}, {20, -15}});
         },
         false},
        {"text",
         [] {
             // An empty text box takes the fill and outline like the other boxes, and its outline
             // check at the left edge is kept.
             auto t = std::make_unique<TextShape>(LayoutRect(-20, 15, 20, -15));
             t->setText("");
             return t;
         },
         true},
    };

    constexpr QRgb kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kMagenta = 0xFFFF00FF;
    struct FillKind {
        const char* name;
        std::function<void(DrawStyle&)> style;
        std::function<void(View&)> check;
    };
    // A pixel counts as nearer the red end of a gradient when its red exceeds its blue.
    auto redder = [](QRgb c) { return qRed(c) > qBlue(c); };
    const FillKind fills[] = {
        {"solid", [](DrawStyle& s) { s.fillKind = 0; },
         [&](View& v) {
             EXPECT_EQ(v.at({0, 0}), kBlue);
         }},
        {"hatch",
         [](DrawStyle& s) {
             s.fillKind = 1;
             s.hatchStyle = 12;
             s.fillColor = kRed;
             s.fillColor2 = kBlue;
         },
         [&](View& v) {
             // The two side-by-side centre pixels must show both hatch colours, one each.
             const QPoint p = v.pixelOf({0, 0});
             const std::set<QRgb> seen{v.image.pixel(p), v.image.pixel(p + QPoint(1, 0))};
             EXPECT_EQ(seen, (std::set<QRgb>{kRed, kBlue}));
         }},
        {"picture",
         [&](DrawStyle& s) {
             s.fillKind = 2;
             s.pictureFile = picturePath.string();
         },
         [&](View& v) {
             EXPECT_EQ(v.at({0, 0}), kMagenta);
         }},
        {"stretched picture",
         [&](DrawStyle& s) {
             s.fillKind = 2;
             s.pictureStretch = 1;
             s.pictureFile = picturePath.string();
         },
         [&](View& v) {
             EXPECT_EQ(v.at({-10, -10}), kMagenta);
         }},
        {"missing picture",
         [](DrawStyle& s) {
             s.fillKind = 2;
             s.pictureFile = "/no/such/picture.png";
         },
         [&](View& v) {
             // A picture file that cannot be read falls back to the solid fill colour, blue.
             EXPECT_EQ(v.at({0, 0}), kBlue);
         }},
        {"radial gradient",
         [](DrawStyle& s) {
             s.fillKind = 3;
             s.fillColor = kRed;
             s.fillColor2 = kBlue;
         },
         [&](View& v) {
             // Without gradientFromCenter the centre is red, the first colour, and (-10, -10) is
             // not; setting the flag reverses both checks.
             EXPECT_TRUE(redder(v.at({0, 0})));
             EXPECT_FALSE(redder(v.at({-10, -10})));
         }},
        {"radial gradient from the centre",
         [](DrawStyle& s) {
             s.fillKind = 3;
             s.gradientFromCenter = 1;
             s.fillColor = kRed;
             s.fillColor2 = kBlue;
         },
         [&](View& v) {
             EXPECT_FALSE(redder(v.at({0, 0})));
             EXPECT_TRUE(redder(v.at({-10, -10})));
         }},
        {"horizontal gradient",
         [](DrawStyle& s) {
             s.fillKind = 4;
             s.fillGradientMode = 0;
             s.fillColor = kRed;
             s.fillColor2 = kBlue;
         },
         [&](View& v) {
             // Horizontal mode is red on the left and not on the right; vertical mode is red at y
             // -10, the bottom, because layout y grows upward.
             EXPECT_TRUE(redder(v.at({-10, -10})));
             EXPECT_FALSE(redder(v.at({10, -10})));
         }},
        {"vertical gradient",
         [](DrawStyle& s) {
             s.fillKind = 4;
             s.fillGradientMode = 1;
             s.fillColor = kRed;
             s.fillColor2 = kBlue;
         },
         [&](View& v) {
             EXPECT_FALSE(redder(v.at({0, 10})));
             EXPECT_TRUE(redder(v.at({0, -10})));
         }},
    };

    for (const ShapeKind& shape : shapes) {
        for (const FillKind& fill : fills) {
            SCOPED_TRACE(testing::Message() << shape.name << ", " << fill.name);
            // Scale 2 with a black preview, so any pixel inside the map area that no shape covers
            // reads black.
            View v(QSize(128, 64), kBlack, 2.0);
            std::unique_ptr<LayoutShape> obj = shape.make();
            DrawStyle s = plainStyle();
            // Fill and outline are both on, and blue is the fill colour each fill kind starts
            // from; fill.style then overrides only what it needs.
            s.styleFlags = 3;
            s.fillColor = kBlue;
            fill.style(s);
            obj->setStyle(s);
            v.add(std::move(obj));
            v.render();
            fill.check(v);
            // (0, 25) lies above every shape, whose tops reach y 15, so it must stay black.
            EXPECT_EQ(v.at({0, 25}), kBlack);
            if (shape.outlineAtLeftEdge) {
                // The green outline, 3 units wide, covers the left edge at mid height.
                EXPECT_EQ(v.at({-20, 0}), 0xFF00FF00);
            }
        }
    }
}

TEST(Rendering, linesAndPolylinesAreNeverFilled) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<LayoutShape>()> make;
        QPointF onLine, offLine;
    };
    // The line runs corner to corner through (0, 0) and the polyline is a V meeting at (0, -15);
    // each off-line point lies inside the bounds or the V, where a fill would show, and must stay
    // black although a blue solid fill is set.
    const Case cases[] = {
        {"line",
         [] {
             auto r = std::make_unique<BoxShape>(LayoutRect(-20, 15, 20, -15));
             r->setShape(BoxShape::Line);
             return r;
         },
         {0, 0},
         {-10, -10}},
        {"polyline",
         [] {
             auto p = std::make_unique<PolyShape>();
             p->setPolyKind(PolyShape::Polyline);
             p->setPoints({{-20, 15}, {0, -15}, {20, 15}});
             return p;
         },
         {0, -14},
         {0, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        View v(QSize(128, 64), kBlack, 2.0);
        auto obj = c.make();
        DrawStyle s = plainStyle();
        s.styleFlags = 3;
        s.fillKind = 0;
        s.fillColor = 0xFF0000FF;
        obj->setStyle(s);
        v.add(std::move(obj));
        v.render();
        EXPECT_EQ(v.at(c.onLine), 0xFF00FF00);
        EXPECT_EQ(v.at(c.offLine), kBlack);
    }
}

TEST(Rendering, dashedOutlinesLeaveGaps) {
    // Dash style 0 is solid; styles 1 to 4 must each leave gaps without blanking the line.
    for (uint8_t dash = 0; dash <= 4; ++dash) {
        SCOPED_TRACE(testing::Message() << "dash style " << int(dash));
        View v(QSize(128, 64), kBlack, 2.0);
        auto r = std::make_unique<BoxShape>(LayoutRect(-40, 0, 40, 0));
        r->setShape(BoxShape::Line);
        DrawStyle s = plainStyle();
        s.styleFlags = 1;
        s.lineWidth = 2;
        s.dashStyle = dash;
        s.dashCap = 0;
        r->setStyle(s);
        v.add(std::move(r));
        v.render();
        int lit = 0;
        // Sixty probes along the line, offset a quarter unit, half a pixel at scale 2, to hit
        // pixel centres; a solid line lights all 60, a dashed one fewer than 55 but more than 10.
        for (int x = -30; x < 30; ++x)
            lit += v.at({x + 0.25, 0.25}) != kBlack;
        if (dash == 0) {
            EXPECT_EQ(lit, 60);
        } else {
            EXPECT_LT(lit, 55);
        }
        EXPECT_GT(lit, 10);
    }
}

TEST(Rendering, arrowheadsOfEveryCapCode) {
    // An arrow along the x axis ending at (40, 0); the head is
    // endArrowSize x lineWidth = 10 units long. Probes are relative to the tip.
    struct Case {
        int cap;
        std::vector<QPointF> inside;
        std::vector<QPointF> outside;
    };
    // Cap 16, also set on the opposite end, draws no head: its probes beyond the tip and 2.5 or 4
    // units off the axis stay black, outside the line's half width of 1 unit.
    const Case cases[] = {
        {16, {}, {{3, 0}, {-7, 2.5}, {-8, 4}}},
        {20, {{-7, 2.5}, {-9, 2}}, {{3, 0}, {-8, 5}}},
        {241, {{-8, 4}, {-4, 2}}, {{-8, 1.8}, {3, 0}}},
        {242, {{-7, 2.5}}, {{-9, 2}, {3, 0}}},
        {19, {{3, 0}, {0, 3}}, {{2.5, 3.5}, {-7, 2.5}}},
        {18, {{3, 0}, {2.5, 3.5}}, {{-7, 2.5}, {5, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cap " << c.cap);
        for (int end = 0; end < 2; ++end) {
            // end 0: the end cap at (40, 0); end 1: the begin cap at (-40, 0).
            View v(QSize(128, 64), kBlack, 4.0, QSize(600, 300));
            auto r = std::make_unique<BoxShape>(LayoutRect(-40, 0, 40, 0));
            r->setShape(BoxShape::Arrow);
            DrawStyle s = plainStyle();
            s.styleFlags = 1;
            s.lineWidth = 2;
            s.beginCap = end ? uint8_t(c.cap) : 16;
            s.endCap = end ? 16 : uint8_t(c.cap);
            s.beginArrowSize = 5;
            s.endArrowSize = 5;
            r->setStyle(s);
            v.add(std::move(r));
            v.render();
            // For the begin cap the probe is mirrored in x only, so the same offsets test the head
            // at (-40, 0); y stays as it is because the arrow lies on the axis.
            const double dir = end ? -1.0 : 1.0;
            auto probe = [&](QPointF p) { return v.at({dir * (40 + p.x()), p.y()}); };
            for (QPointF p : c.inside)
                EXPECT_NE(probe(p), kBlack) << "at " << p.x() << "," << p.y() << " end " << end;
            for (QPointF p : c.outside)
                EXPECT_EQ(probe(p), kBlack) << "at " << p.x() << "," << p.y() << " end " << end;
        }
    }
}

TEST(Rendering, textIsDrawnInItsColour) {
    View v(QSize(128, 64), kBlack, 2.0);
    auto t = std::make_unique<TextShape>(LayoutRect(-40, 20, 40, -20));
    t->setText("WWW");
    t->setTextColor(0xFFFF0000);
    t->setFontSize(24);
    t->setBorder(TextShape::NoBorder);
    t->setStyle(plainStyle());
    v.add(std::move(t));
    v.render();
    // The 24-point WWW must light more than 20 red pixels in the 80 x 40 unit box, and with no
    // border the box's top-left pixel stays black.
    int red = 0;
    for (int y = -20; y < 20; ++y)
        for (int x = -40; x < 40; ++x)
            red += v.at({x + 0.5, y + 0.5}) == 0xFFFF0000;
    EXPECT_GT(red, 20);
    EXPECT_EQ(v.at({-39.5, 19.5}), kBlack);
}

TEST(Rendering, handlesOfTheSelectionAreInvertedOnlyInTheActiveView) {
    View v;
    auto r = std::make_unique<BoxShape>(LayoutRect(-20, 5, 20, -25));
    r->setStyle(plainStyle());
    LayoutShape* shape = v.add(std::move(r));
    v.options.selection = {shape};
    v.render();
    // A selected shape shows no handles while the view is inactive.
    EXPECT_EQ(v.at({-20, 5}), kPreview);
    v.options.active = true;
    v.render();
    // Active, handle pixels are the preview inverted, 0x1E8C3C becoming 0xE173C3 at full alpha, at
    // the corner (-20, 5) and mid top edge (0, 5); the interior (0, -10) is untouched since
    // plainStyle draws nothing.
    EXPECT_EQ(v.at({-20, 5}), 0xFFFFFFFF - (kPreview & 0xFFFFFF));
    EXPECT_EQ(v.at({0, 5}), 0xFFFFFFFF - (kPreview & 0xFFFFFF));
    EXPECT_EQ(v.at({0, -10}), kPreview);
    v.options.printing = true;
    v.render();
    // When printing, the active view still draws no handles, and the corner shows the paper colour
    // instead of the preview.
    EXPECT_EQ(v.at({-20, 5}), ShapePainter::colorRef(v.doc.paperColor()).rgb());
}

TEST(Rendering, printingDrawsPaperAndShapesWithoutPictureCaptionOrGrid) {
    // The printer's mapping: 300 dots per inch, no viewport, the map area's
    // top-left corner at the device origin.
    View v;
    v.doc.setPaperColor(0x0000FF); // red as a colour reference
    auto r = std::make_unique<BoxShape>(LayoutRect(-10, 10, 10, -10));
    DrawStyle s = plainStyle();
    s.styleFlags = 2;
    s.fillKind = 0;
    s.fillColor = 0xFF0000FF;
    r->setStyle(s);
    v.add(std::move(r));
    v.options.printing = true;
    v.options.gridVisible = true;
    // At 300 dots per inch one unit is three pixels; the zero viewport and scroll position put the
    // map corner (-64, 32) at the device origin, as checked next.
    v.mapping.setDpi(300, 300);
    v.mapping.setViewportSize(QSize(0, 0));
    v.mapping.setScrollPos(QPoint(0, 0));
    EXPECT_EQ(v.mapping.toDevice(QPointF(-64, 32)), QPointF(0, 0));
    // The image is exactly the scaled page, so every pixel lies on paper, and black marks anything
    // left unpainted.
    v.image = QImage(v.mapping.scaledPageSize(), QImage::Format_RGB32);
    v.image.fill(Qt::black);
    QPainter painter(&v.image);
    v.renderer.render(painter, v.doc, v.mapping, v.options);
    painter.end();
    // The paper fills the page where the preview would be, even at the origin where the caption
    // would go, and no grid line crosses (-40, 0); the box's solid fill shows blue at the centre.
    EXPECT_EQ(v.image.pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(v.at({-40, 0}), 0xFFFF0000u);
    EXPECT_EQ(v.at({0, 0}), 0xFF0000FFu);
}

TEST(Rendering, handleGrabAreaGrowsWithTheZoom) {
    struct Case {
        double scale;
        int radius;
    };
    // The expected radii are 3 times the whole part of the scale, never below 3: 1.9 gives 3
    // rather than 5, and 4 gives 12.
    const Case cases[] = {{0.5, 3}, {1.0, 3}, {1.9, 3}, {2.0, 6}, {4.0, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale);
        View v(QSize(128, 64), kPreview, c.scale);
        BoxShape r(LayoutRect(-40, 30, 40, -30));
        EXPECT_EQ(LayoutRenderer::handleGrabRadius(v.mapping), c.radius);
        // Device position of the box's bottom-right corner (40, -30), whose handle handleAt
        // reports as 5.
        const QPoint h = v.mapping.toDevice(QPointF(40, -30)).toPoint();
        // One pixel inside the radius, diagonally, still hits the handle; one pixel beyond it
        // along either axis hits none, reported as 0.
        const int in = c.radius - 1, out = c.radius + 1;
        EXPECT_EQ(LayoutRenderer::handleAt(r, h + QPoint(in, -in), v.mapping), 5);
        EXPECT_EQ(LayoutRenderer::handleAt(r, h + QPoint(out, 0), v.mapping), 0);
        EXPECT_EQ(LayoutRenderer::handleAt(r, h + QPoint(0, -out), v.mapping), 0);
    }
    View v;
    auto r = std::make_unique<BoxShape>(LayoutRect(-20, 15, 20, -15));
    LayoutShape* shape = v.add(std::move(r));
    // shapeAt finds the box from a pixel inside it, nothing at (30, 0) to its right, and nothing
    // once the box is hidden.
    EXPECT_EQ(LayoutRenderer::shapeAt(v.doc, v.pixelOf({0, 0}), v.mapping), shape);
    EXPECT_EQ(LayoutRenderer::shapeAt(v.doc, v.pixelOf({30, 0}), v.mapping), nullptr);
    shape->setHidden(true);
    EXPECT_EQ(LayoutRenderer::shapeAt(v.doc, v.pixelOf({0, 0}), v.mapping), nullptr);
}

TEST(Rendering, repaintAreaOfAShape) {
    struct Case {
        double scale;
        uint8_t lineWidth, beginSize, endSize;
        bool selected;
        int grow;
    };
    // grow = int(5 x scale) when selected + int(scale) + lineWidth
    //        + (beginSize + endSize) x lineWidth + 5
    const Case cases[] = {{1.0, 1, 2, 4, false, 13},
                          {1.0, 2, 2, 4, true, 25},
                          {2.5, 1, 0, 0, true, 20},
                          {4.0, 0, 3, 3, false, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale);
        View v(QSize(128, 64), kPreview, c.scale);
        BoxShape r(LayoutRect(0, 10, 20, 0));
        DrawStyle s;
        s.lineWidth = c.lineWidth;
        s.beginArrowSize = c.beginSize;
        s.endArrowSize = c.endSize;
        r.setStyle(s);
        // The expected area is the shape's device rectangle grown by grow on every side.
        const QRect expected =
            v.mapping.toDevice(r.position()).adjusted(-c.grow, -c.grow, c.grow, c.grow);
        EXPECT_EQ(LayoutRenderer::repaintArea(r, v.mapping, c.selected), expected);
    }
    View v;
    BoxShape r(LayoutRect(0, 10, 20, 0));
    // With a default DrawStyle at scale 1 the box covers device x 150 to 170 and y 90 to 100; 46 =
    // 20 + 2 x 13 and 36 = 10 + 2 x 13, so it grows by 13 on each side.
    EXPECT_EQ(LayoutRenderer::repaintArea(r, v.mapping, false), QRect(137, 77, 46, 36));

    // A thick arrow at a high zoom reaches further than the pixels above:
    // its heads grow with the zoom and stay inside the area.
    View zoomed(QSize(128, 64), kPreview, 4.0);
    BoxShape arrow(LayoutRect(0, 10, 20, 0));
    arrow.setShape(BoxShape::Arrow);
    DrawStyle s;
    s.lineWidth = 10;
    s.beginArrowSize = 4;
    s.endArrowSize = 4;
    arrow.setStyle(s);
    // The formula gives 4 + 10 + 80 + 5 = 99 pixels, under 25 units at scale 4, yet the area must
    // contain this rectangle reaching 50 units past the arrow on every side.
    const QRect reach = zoomed.mapping.toDevice(LayoutRect(-50, 60, 70, -50));
    EXPECT_TRUE(LayoutRenderer::repaintArea(arrow, zoomed.mapping, false).contains(reach));
}

TEST(Rendering, hatchStylesAreDistinctPatterns) {
    std::set<std::array<uint8_t, 8>> patterns;
    // Styles 0 to 52 give 53 different 8-byte patterns, and style 53 gives the same pattern as
    // style 0.
    for (int style = 0; style <= 52; ++style)
        patterns.insert(ShapePainter::hatchBits(style));
    EXPECT_EQ(patterns.size(), 53u);
    EXPECT_EQ(ShapePainter::hatchBits(53), ShapePainter::hatchBits(0));
    // In style 0's tile, column 3 takes the first colour on row 0 and the second on row 1.
    const QImage tile = ShapePainter::hatchImage(0, Qt::red, Qt::blue);
    EXPECT_EQ(tile.pixel(3, 0), 0xFFFF0000);
    EXPECT_EQ(tile.pixel(3, 1), 0xFF0000FF);
}

TEST(MapImages, previewBitmapBecomesAnImage) {
    // 2 x 2 pixels, rows of 6 bytes padded to 8, bottom row first.
    std::vector<unsigned char> bitmap(40 + 16, 0);
    const unsigned char header[] = {40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0};
    std::copy(std::begin(header), std::end(header), bitmap.begin());
    // Stored rows are bottom first, each pixel's bytes blue, green, red: the first stored row 1 2
    // 3, 4 5 6 becomes image row 1 as (3, 2, 1) and (6, 5, 4), and its two padding bytes are
    // skipped.
    const unsigned char rows[] = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    std::copy(std::begin(rows), std::end(rows), bitmap.begin() + 40);
    const QImage image = previewImageFromBitmap(bitmap);
    ASSERT_EQ(image.size(), QSize(2, 2));
    EXPECT_EQ(image.pixel(0, 0), qRgb(9, 8, 7));
    EXPECT_EQ(image.pixel(1, 0), qRgb(12, 11, 10));
    EXPECT_EQ(image.pixel(0, 1), qRgb(3, 2, 1));
    EXPECT_EQ(image.pixel(1, 1), qRgb(6, 5, 4));

    // A buffer one byte short of the 56 needed, a changed header byte at offset 14, and an empty
    // buffer each give a null image.
    std::vector<unsigned char> truncated(bitmap.begin(), bitmap.end() - 1);
    EXPECT_TRUE(previewImageFromBitmap(truncated).isNull());
    std::vector<unsigned char> deep = bitmap;
    deep[14] = 32;
    EXPECT_TRUE(previewImageFromBitmap(deep).isNull());
    EXPECT_TRUE(previewImageFromBitmap({}).isNull());
}

TEST(MapImages, reliefShowsTheSeaBelowZero) {
    HeightGrid grid;
    // Four node columns by three rows: the bottom row below zero, the rows above it at 400 and
    // 420.
    ASSERT_TRUE(grid.create({0.0, 2.0, 3.0, 0.0}, 4, 3, true));
    for (int i = 0; i < 4; ++i) {
        grid.setFloatValue(i, 0, -100.0f);
        grid.setFloatValue(i, 1, 400.0f);
        grid.setFloatValue(i, 2, 420.0f);
    }
    // The void height at node (2, 1) shows as black in relief pixel (2, 0).
    grid.setFloatValue(2, 1, float(kVoidHeight));
    const QImage relief = reliefImage(grid);
    // The relief has one pixel fewer than the grid has nodes in each direction, 3 x 2 for 4 x 3
    // nodes.
    ASSERT_EQ(relief.size(), QSize(3, 2));
    const QRgb sea = relief.pixel(0, 1); // bottom row: node (0, 0)
    const QRgb land = relief.pixel(0, 0);
    // Sea pixels are bluer than they are red or green; land pixels are greener than blue.
    EXPECT_GT(qBlue(sea), qRed(sea));
    EXPECT_GT(qBlue(sea), qGreen(sea));
    EXPECT_GT(qGreen(land), qBlue(land));
    EXPECT_EQ(relief.pixel(2, 0), qRgb(0, 0, 0));

    // A grid one node row high gives a null image.
    HeightGrid tiny;
    ASSERT_TRUE(tiny.create({0.0, 0.0, 1.0, 0.0}, 2, 1, true));
    EXPECT_TRUE(reliefImage(tiny).isNull());
}

TEST(Rendering, reliefModeShowsTheReliefInPlaceOfThePreview) {
    View v;
    QImage relief(128, 64, QImage::Format_RGB32);
    relief.fill(0xFFFFFF00);
    // The renderer keeps this relief picture but shows it only when pictureMode is Relief; by
    // default the preview is drawn.
    v.renderer.setReliefImage(relief);
    v.render();
    EXPECT_EQ(v.at({10, -10}), kPreview);
    v.options.pictureMode = LayoutRenderer::PictureMode::Relief;
    v.render();
    EXPECT_EQ(v.at({10, -10}), 0xFFFFFF00);
}

} // namespace

// While shapes are dragged the view repaints their old and new areas from a
// kept image of what lies behind them: every frame must show the pixels a
// whole repaint shows, whatever the zoom, whatever lies in front of the
// dragged shape, and after a change of the view between frames.
TEST(Rendering, aDraggedShapesRepaintShowsWhatAWholeRepaintShows) {
    struct Case {
        const char* name;
        double scale;
        bool resize;      // the drag moves a handle instead of the shape
        bool gridBetween; // the grid is switched on between two frames, which
                          // repaints the whole view
    };
    const Case cases[] = {
        {"moved at 100 %", 1.0, false, false},
        {"moved at 400 %", 4.0, false, false},
        {"resized at 1600 %", 16.0, true, false},
        {"the grid switched on mid-drag", 1.0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        View v(QSize(128, 64), kPreview, c.scale);
        // Every pixel of this picture differs from its neighbours, so a misplaced piece of the
        // kept background shows up as differing pixels.
        QImage picture(128, 64, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb(x * 2, y * 4, (x + y) & 255));
        v.doc.setPreviewImage(picture);
        // Behind the dragged shape a hatched one, in front a half-transparent
        // ellipse that overlaps it.
        auto behind = std::make_unique<BoxShape>(LayoutRect(-30, 12, 0, -12));
        DrawStyle s = plainStyle();
        s.styleFlags = 3;
        s.fillKind = 1;
        s.hatchStyle = 7;
        behind->setStyle(s);
        v.add(std::move(behind));
        auto dragged = std::make_unique<BoxShape>(LayoutRect(-8, 8, 8, -8));
        s.fillKind = 0;
        s.transparency = 65;
        s.fillColor = 0xFF2040E0;
        dragged->setStyle(s);
        LayoutShape* shape = v.add(std::move(dragged));
        auto front = std::make_unique<BoxShape>(LayoutRect(2, 6, 20, -6));
        front->setShape(BoxShape::Ellipse);
        s.fillKind = 4;
        s.transparency = 40;
        front->setStyle(s);
        v.add(std::move(front));
        // The shape is both selected, so its handles are drawn in the active view, and moving, so
        // each frame draws it over the kept image of everything else.
        v.options.active = true;
        v.options.selection = {shape};
        v.options.moving = {shape};

        // The drag's first repaint is a whole one; then each frame repaints
        // the shape's old and new areas over what the screen had.
        QImage screen = v.render();
        for (int frame = 0; frame < 4; ++frame) {
            // Taken with the shape selected, so the handle margin is included; this is where the
            // old pixels must be cleared.
            const QRect before = LayoutRenderer::repaintArea(*shape, v.mapping, true);
            if (c.resize)
                shape->moveHandleTo(3, QPoint(8 + 3 * frame, 8 + 2 * frame));
            else
                shape->offset(frame % 2 ? -3 : 5, 1);
            const QRect after = LayoutRenderer::repaintArea(*shape, v.mapping, true);
            // Only the union of the old and new areas is repainted; the rest of screen keeps the
            // previous frame's pixels.
            v.options.clip = before.united(after);
            if (c.gridBetween && frame == 2) {
                v.options.gridVisible = true;
                // The grid changes the background everywhere, so frame 2 repaints the whole
                // viewport while the still layer stays in use.
                v.options.clip = QRect(QPoint(0, 0), v.mapping.viewportSize());
            }
            {
                QPainter painter(&screen);
                v.renderer.render(painter, v.doc, v.mapping, v.options);
            }
            // Every frame, including the whole repaint with the grid, must go through the still
            // layer.
            EXPECT_TRUE(v.renderer.lastRenderUsedStillLayer());
            // The reference render uses a new renderer with no clip and no moving shapes, so it
            // has no kept image and draws every shape in order; moving is put back afterwards for
            // the next frame.
            v.options.clip = QRect();
            const std::vector<const LayoutShape*> moving = v.options.moving;
            v.options.moving.clear();
            LayoutRenderer fresh;
            QImage whole(v.mapping.viewportSize(), QImage::Format_RGB32);
            {
                QPainter painter(&whole);
                fresh.render(painter, v.doc, v.mapping, v.options);
            }
            v.options.moving = moving;
            // Every pixel must match; a single differing pixel fails the frame.
            int differing = 0;
            for (int y = 0; y < whole.height(); ++y)
                for (int x = 0; x < whole.width(); ++x)
                    differing += screen.pixel(x, y) != whole.pixel(x, y);
            EXPECT_EQ(differing, 0) << "frame " << frame;
        }
    }
}
