/*
 * Keeps an orbit camera as a target point, a yaw, a pitch and a distance, and derives the rest
 * from them. Setters and movers clamp or wrap their input, so every other method can rely on valid
 * angles and distance. forward and right turn the angles into direction vectors, and eye() backs
 * off from the target along forward. viewMatrix, projectionMatrix and viewProjection build the
 * matrices, and project maps a world point to viewport pixels.
 */
#include "layout/view3d/camera3d.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kRadians = 3.14159265358979f / 180.0f;

} // namespace

void Camera3D::setAngles(float yaw, float pitch) {
    // std::fmod keeps the sign of its input, so -30 stays -30 here and the next step makes it 330;
    // 725 becomes 5.
    mYaw = std::fmod(yaw, 360.0f);
    if (mYaw < 0.0f)
        mYaw += 360.0f;
    mPitch = std::clamp(pitch, kMinPitch, kMaxPitch);
}

void Camera3D::setDistance(float distance) {
    mDistance = std::clamp(distance, kMinDistance, kMaxDistance);
}

QVector3D Camera3D::forward() const {
    const float yaw = mYaw * kRadians;
    const float pitch = mPitch * kRadians;
    // A positive pitch gives a negative Z, so the camera looks down. Yaw 90 and pitch 0 give (1,
    // 0, 0), and pitch 90 would give (0, 0, -1).
    return QVector3D(std::cos(pitch) * std::sin(yaw), std::cos(pitch) * std::cos(yaw),
                     -std::sin(pitch));
}

QVector3D Camera3D::right() const {
    const float yaw = mYaw * kRadians;
    // The horizontal direction of forward turned a quarter clockwise: yaw 0 looks along +Y and
    // gives right (1, 0, 0).
    return QVector3D(std::cos(yaw), -std::sin(yaw), 0.0f);
}

void Camera3D::orbit(float yawDegrees, float pitchDegrees) {
    setAngles(mYaw + yawDegrees, mPitch + pitchDegrees);
}

void Camera3D::pan(float dx, float dy) {
    const float yaw = mYaw * kRadians;
    // Pitch is dropped so a pan stays in the ground plane even when looking steeply down. Scaling
    // by mDistance moves farther when zoomed out: dx 0.1 at distance 8192 moves 819.2 units.
    const QVector3D ahead(std::sin(yaw), std::cos(yaw), 0.0f);
    mTarget += (right() * dx + ahead * dy) * mDistance;
}

void Camera3D::zoom(float factor) {
    // Zero, negative, NaN and infinite factors are ignored, so the distance never becomes invalid.
    if (factor > 0.0f && std::isfinite(factor))
        setDistance(mDistance * factor);
}

void Camera3D::fly(float ahead, float sideways, float up) {
    mTarget += forward() * ahead + right() * sideways + QVector3D(0.0f, 0.0f, up);
}

float Camera3D::nearPlane() const {
    // Close enough for the land under the eye, far enough that the depth
    // buffer still tells hills apart at the horizon.
    return std::clamp(mDistance / 256.0f, 4.0f, 4096.0f);
}

float Camera3D::farPlane() const {
    // At distance 8192 the near plane is 32 and the far plane 3.2e6. At 1e8 the near plane is
    // capped at 4096, so the far plane is max(4.096e8, 4e8).
    return std::max(nearPlane() * 1.0e5f, mDistance * 4.0f);
}

QMatrix4x4 Camera3D::viewMatrix() const {
    QMatrix4x4 view;
    QVector3D up(0.0f, 0.0f, 1.0f);
    // Looking straight down, north is up on the screen.
    if (mPitch > 88.0f)
        up = QVector3D(std::sin(mYaw * kRadians), std::cos(mYaw * kRadians), 0.0f);
    // The pitch limit is 89, so between 88 and 89 forward is nearly parallel to Z, and the
    // horizontal heading stands in as up.
    view.lookAt(eye(), mTarget, up);
    return view;
}

QMatrix4x4 Camera3D::projectionMatrix(float aspect) const {
    QMatrix4x4 projection;
    // A zero or negative aspect would break the perspective matrix, so it falls back to square.
    projection.perspective(kFieldOfView, aspect > 0.0f ? aspect : 1.0f, nearPlane(), farPlane());
    return projection;
}

QMatrix4x4 Camera3D::viewProjection(const QSize& size) const {
    // A viewport of zero height gets aspect 1 instead of a division by zero.
    const float aspect = size.height() > 0 ? float(size.width()) / float(size.height()) : 1.0f;
    return projectionMatrix(aspect) * viewMatrix();
}

bool Camera3D::project(const QVector3D& point, const QSize& size, QPointF& pixel) const {
    const QVector4D clip = viewProjection(size) * QVector4D(point, 1.0f);
    // A w of zero or below means the point is at or behind the eye, where dividing by w would flip
    // or blow up the coordinates.
    if (clip.w() <= 0.0f)
        return false;
    const float x = clip.x() / clip.w();
    const float y = clip.y() / clip.w();
    // Maps normalised -1..1 to pixels, with y flipped because pixel rows run downward. On an 800 x
    // 600 viewport, (0, 0) lands at (400, 300).
    pixel =
        QPointF((x + 1.0f) * 0.5f * float(size.width()), (1.0f - y) * 0.5f * float(size.height()));
    return true;
}
