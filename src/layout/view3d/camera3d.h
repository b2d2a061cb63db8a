#pragma once

#include <QMatrix4x4>
#include <QPointF>
#include <QSize>
#include <QVector3D>

/// The camera of the 3D view, in game units with Z up: it looks at a target
/// point from a distance along a direction given by a yaw (0 looks north, 90
/// east) and a pitch (degrees below the horizon). Orbit turns around the
/// target, pan and fly move target and eye together, zoom changes the
/// distance.
class Camera3D {
public:
    static constexpr float kFieldOfView = 60.0f; ///< vertical, degrees
    static constexpr float kMinDistance = 16.0f;
    static constexpr float kMaxDistance = 1.0e8f;
    static constexpr float kMinPitch = -85.0f;
    static constexpr float kMaxPitch = 89.0f;

    const QVector3D& target() const { return mTarget; }
    void setTarget(const QVector3D& target) { mTarget = target; }
    float yaw() const { return mYaw; }
    float pitch() const { return mPitch; }
    float distance() const { return mDistance; }
    /// Sets the direction (yaw wrapped to 0..360, pitch clamped).
    void setAngles(float yaw, float pitch);
    /// Sets the distance, clamped to kMinDistance..kMaxDistance.
    void setDistance(float distance);

    /// Unit vector from the eye towards the target.
    QVector3D forward() const;
    /// Unit vector to the right of forward, horizontal.
    QVector3D right() const;
    /// Where the eye is.
    QVector3D eye() const { return mTarget - forward() * mDistance; }

    /// Turns around the target by degrees of yaw and pitch.
    void orbit(float yawDegrees, float pitchDegrees);
    /// Moves target and eye in the ground plane, by fractions of the
    /// distance: dx to the right, dy ahead.
    void pan(float dx, float dy);
    /// Multiplies the distance by factor (below 1 comes closer).
    void zoom(float factor);
    /// Moves target and eye by game units: ahead along the view, to the
    /// right, and straight up.
    void fly(float ahead, float sideways, float up);
    /// Keeps the direction and distance and looks at point.
    void lookAt(const QVector3D& point) { mTarget = point; }

    float nearPlane() const;
    float farPlane() const;
    QMatrix4x4 viewMatrix() const;
    QMatrix4x4 projectionMatrix(float aspect) const;
    /// Projection times view for a viewport of size.
    QMatrix4x4 viewProjection(const QSize& size) const;
    /// Where point shows in a viewport of size, in pixels from the top-left;
    /// false when it lies behind the eye.
    bool project(const QVector3D& point, const QSize& size, QPointF& pixel) const;

private:
    QVector3D mTarget;
    float mYaw = 0.0f;
    float mPitch = 45.0f;
    float mDistance = 8192.0f;
};
