// The 3D view's camera: its direction by yaw and pitch, the target at the
// middle of the picture, and orbit, pan, zoom and fly moving what they
// should.

#include "layout/view3d/camera3d.h"

#include <gtest/gtest.h>

namespace {

void expectNear(const QVector3D& a, const QVector3D& b, float tolerance = 1e-3f) {
    EXPECT_NEAR(a.x(), b.x(), tolerance);
    EXPECT_NEAR(a.y(), b.y(), tolerance);
    EXPECT_NEAR(a.z(), b.z(), tolerance);
}

TEST(Camera3D, anglesGiveTheDirection) {
    const float h = 0.70710678f;
    const struct {
        float yaw, pitch;
        QVector3D forward, right;
    } rows[] = {
        {0.0f, 0.0f, {0, 1, 0}, {1, 0, 0}},       // north
        {90.0f, 0.0f, {1, 0, 0}, {0, -1, 0}},     // east
        {180.0f, 45.0f, {0, -h, -h}, {-1, 0, 0}}, // south, looking down
        {-90.0f, 0.0f, {-1, 0, 0}, {0, 1, 0}},    // wraps to 270: west
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.yaw << " " << row.pitch);
        Camera3D camera;
        camera.setAngles(row.yaw, row.pitch);
        expectNear(camera.forward(), row.forward);
        expectNear(camera.right(), row.right);
    }
    Camera3D camera;
    camera.setAngles(-90.0f, 200.0f);
    EXPECT_FLOAT_EQ(camera.yaw(), 270.0f);
    EXPECT_FLOAT_EQ(camera.pitch(), Camera3D::kMaxPitch);
}

TEST(Camera3D, theTargetShowsInTheMiddleAndOrbitKeepsIt) {
    Camera3D camera;
    camera.lookAt({5000.0f, -300.0f, 800.0f});
    camera.setDistance(3000.0f);
    const QSize size(640, 400);
    for (const auto& [yaw, pitch] : {std::pair{0.0f, 0.0f}, {33.0f, 20.0f}, {-120.0f, 60.0f}}) {
        camera.orbit(yaw, pitch);
        QPointF pixel;
        ASSERT_TRUE(camera.project(camera.target(), size, pixel));
        EXPECT_NEAR(pixel.x(), 320.0, 0.01);
        EXPECT_NEAR(pixel.y(), 200.0, 0.01);
        EXPECT_NEAR((camera.eye() - camera.target()).length(), 3000.0f, 0.1f);
    }
    // Looking down, something north of the target shows above the middle,
    // something east of it to the right, and what is behind the eye not at all.
    camera.setAngles(0.0f, 60.0f);
    QPointF north, east, behind;
    ASSERT_TRUE(camera.project(camera.target() + QVector3D(0, 500, 0), size, north));
    ASSERT_TRUE(camera.project(camera.target() + QVector3D(500, 0, 0), size, east));
    EXPECT_LT(north.y(), 200.0);
    EXPECT_GT(east.x(), 320.0);
    EXPECT_FALSE(camera.project(camera.eye() - camera.forward() * 10.0f, size, behind));
}

TEST(Camera3D, panZoomAndFlyMoveEyeAndTarget) {
    Camera3D camera;
    camera.setAngles(90.0f, 30.0f); // looking east
    camera.setDistance(1000.0f);
    const QVector3D start = camera.target();

    camera.pan(0.5f, 0.25f); // half a distance to the right (south), a quarter ahead (east)
    expectNear(camera.target() - start, {250.0f, -500.0f, 0.0f});

    camera.zoom(0.5f);
    EXPECT_FLOAT_EQ(camera.distance(), 500.0f);
    camera.zoom(1.0e-9f);
    EXPECT_FLOAT_EQ(camera.distance(), Camera3D::kMinDistance);

    camera.setDistance(1000.0f);
    const QVector3D eye = camera.eye();
    camera.fly(100.0f, 0.0f, 0.0f); // W
    expectNear(camera.eye() - eye, camera.forward() * 100.0f);
    camera.fly(-100.0f, 40.0f, 25.0f); // S, D and up
    expectNear(camera.eye() - eye, QVector3D(0.0f, -40.0f, 25.0f));
}

} // namespace
