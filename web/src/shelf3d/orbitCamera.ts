// The right-button orbit: the pointer sets a small yaw and pitch goal, the
// camera eases towards it and back to rest on release.
import * as THREE from 'three'
import { CAMERA_DISTANCE, CAMERA_Y, clamp } from './metrics'
import { scaledRate } from './paging'

export class OrbitCamera {
  yaw = 0
  pitch = 0
  private startX = 0
  private startY = 0
  private yawGoal = 0
  private pitchGoal = 0
  private readonly offset = new THREE.Vector3()
  private readonly euler = new THREE.Euler(0, 0, 0, 'YXZ')

  start(clientX: number, clientY: number): void {
    this.startX = clientX
    this.startY = clientY
  }

  drag(clientX: number, clientY: number): void {
    this.yawGoal = clamp(-(clientX - this.startX) * 0.0036, -0.18, 0.18)
    this.pitchGoal = clamp(-(clientY - this.startY) * 0.0062, -0.28, 0.28)
  }

  release(): void {
    this.yawGoal = 0
    this.pitchGoal = 0
  }

  /** Eases the angles towards their goals (faster while the button is held) and aims the camera. */
  step(camera: THREE.Camera, c: number, orbiting: boolean): void {
    const rate = scaledRate(orbiting ? 0.18 : 0.12, c)
    this.yaw += (this.yawGoal - this.yaw) * rate
    this.pitch += (this.pitchGoal - this.pitch) * rate
    if (Math.abs(this.yaw - this.yawGoal) < 1e-5) this.yaw = this.yawGoal
    if (Math.abs(this.pitch - this.pitchGoal) < 1e-5) this.pitch = this.pitchGoal
    this.euler.set(this.pitch, this.yaw, 0)
    this.offset.set(0, 0, CAMERA_DISTANCE).applyEuler(this.euler)
    camera.position.set(this.offset.x, CAMERA_Y + this.offset.y, this.offset.z)
    camera.lookAt(0, CAMERA_Y, 0)
  }
}
