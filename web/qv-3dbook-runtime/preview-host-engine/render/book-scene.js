// The 3D book's stage: the WebGL renderer and its canvas, the scene with its
// camera and the three nested roots (world transform, tilt, flip axis), and
// the page cards that live on the flip axis for the renderer's lifetime.
import * as THREE from '../shared/three.js'
import { PageCard } from './page-card.js'
import { CAMERA_DISTANCE, CAMERA_FOV } from './viewport-fit.js'

const SOFTWARE_RENDERERS = /swiftshader|llvmpipe|software|microsoft basic render/i

/** Publishes what the WebGL context runs on. */
export function readGpuInfo(gl) {
  const ext = gl.getExtension('WEBGL_debug_renderer_info')
  const renderer = String((ext && gl.getParameter(ext.UNMASKED_RENDERER_WEBGL)) || gl.getParameter(gl.RENDERER) || '')
  const vendor = String((ext && gl.getParameter(ext.UNMASKED_VENDOR_WEBGL)) || gl.getParameter(gl.VENDOR) || '')
  const webgl2 = typeof WebGL2RenderingContext !== 'undefined' && gl instanceof WebGL2RenderingContext
  return {
    contextType: webgl2 ? 'WebGL2' : 'WebGL1',
    version: String(gl.getParameter(gl.VERSION) || ''),
    vendor,
    renderer,
    hardwareAccelerated: !SOFTWARE_RENDERERS.test(renderer),
  }
}

/** The WebGL renderer with its canvas placed in the container; the GPU it runs on is published. */
export function createBookGlRenderer({ container, safeGpu, smallTouch, preserveDrawingBuffer }) {
  const renderer = new THREE.WebGLRenderer({
    antialias: !safeGpu && !smallTouch,
    alpha: true,
    stencil: false,
    desynchronized: !safeGpu,
    preserveDrawingBuffer: preserveDrawingBuffer === true,
    powerPreference: safeGpu ? 'default' : 'high-performance',
  })
  renderer.setClearColor(0x000000, 0)
  renderer.outputColorSpace = THREE.SRGBColorSpace
  renderer.toneMapping = THREE.NoToneMapping
  renderer.shadowMap.enabled = !safeGpu
  // The filtered shadow map: soft edges from the light's shadow radius.
  renderer.shadowMap.type = THREE.PCFShadowMap
  renderer.shadowMap.autoUpdate = false
  const canvas = renderer.domElement
  Object.assign(canvas.style, {
    display: 'block',
    width: '100%',
    height: '100%',
    willChange: 'transform',
    transformOrigin: '50% 50%',
    backfaceVisibility: 'hidden',
    transform: 'translate3d(0px, 0px, 0px) scale(1)',
  })
  canvas.classList.add('qv-book-canvas')
  container.appendChild(canvas)
  try {
    window.__QV_PREVIEW_GPU_INFO__ = readGpuInfo(renderer.getContext())
  } catch {
    window.__QV_PREVIEW_GPU_INFO__ = { contextType: 'WebGL1', version: '', vendor: '', renderer: '', hardwareAccelerated: false }
  }
  return renderer
}

/** Scene, camera and roots: world (fit, zoom, pan) → book (tilt) → flip axis (vertical books turn it). */
export function createBookScene({ renderTilt, horizontal }) {
  const scene = new THREE.Scene()
  const camera = new THREE.PerspectiveCamera(CAMERA_FOV, 1, 0.1, 120)
  camera.position.set(0, 0, CAMERA_DISTANCE)
  camera.lookAt(0, 0, 0)

  const worldRoot = new THREE.Group()
  const bookRoot = new THREE.Group()
  const flipAxisRoot = new THREE.Group()
  scene.add(worldRoot)
  worldRoot.add(bookRoot)
  bookRoot.add(flipAxisRoot)
  bookRoot.rotation.x = THREE.MathUtils.degToRad(renderTilt)
  flipAxisRoot.rotation.z = horizontal ? 0 : -Math.PI / 2
  return { scene, camera, worldRoot, bookRoot, flipAxisRoot }
}

/** The fixed slots (resting pages, the pages under hover lifts, the manual flip card) and the pool of turning cards. */
export function createCardSlots({ flipAxisRoot, pageWidth, pageHeight }) {
  const card = (name, columns, rows, z) => {
    const c = new PageCard({ pageWidth, pageHeight, columns, rows, name })
    c.restZ = z
    c.group.position.z = z
    c.group.visible = false
    c.setCastShadow(false)
    flipAxisRoot.add(c.group)
    return c
  }
  const slots = {
    leftUnder: card('left-under', 10, 4, 0.008),
    rightUnder: card('right-under', 10, 4, 0.028),
    left: card('left', 28, 8, 0.02),
    right: card('right', 28, 8, 0.04),
    flip: card('flip', 28, 8, 0.08),
  }
  const pool = Array.from({ length: 8 }, (_, i) => card(`pool-${i}`, 20, 6, 0.12 + 0.01 * i))
  return { slots, pool }
}
