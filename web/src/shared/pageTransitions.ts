// Page-change animations of the document reader, as CSS style records.

export interface TransitionStyle {
  transform: string
  filter?: string
  opacity?: string
  clipPath?: string
}
export interface PageTransition {
  effect: string
  duration: number
  easing: string
  perspective: number
  fromLeaving: TransitionStyle
  toLeaving: TransitionStyle
  fromIncoming: TransitionStyle
  toIncoming: TransitionStyle
}

const EASE_A = 'cubic-bezier(.2,.72,.2,1)'
const EASE_B = 'cubic-bezier(.22,.86,.16,1)'
const EASE_C = 'cubic-bezier(.42,.05,.36,.98)'
const NONE: TransitionStyle = { transform: 'none' }
const CAROUSEL_ANGLE = Math.ceil(((2 * Math.asin(1 / 3.2) * 180) / Math.PI) * 100) / 100

const REVERSED_BACKWARD = new Set(['push', 'zoom', 'reverse', 'cube', 'carousel'])

function forward(effect: string, d: number, w: number): Omit<PageTransition, 'effect'> | null {
  const R = (x: number) => `translateZ(${-w / 2}px) rotateY(${x}deg) translateZ(${w / 2}px)`
  const Q = (x: number) => `translateZ(${-1.6 * w}px) rotateY(${x}deg) translateZ(${1.6 * w}px)`
  switch (effect) {
    case 'slide':
      return {
        duration: 520,
        easing: EASE_A,
        perspective: 0,
        fromLeaving: { transform: 'translate3d(0%, 0, 0) scale(1)', filter: 'brightness(1) opacity(1)' },
        toLeaving: { transform: `translate3d(${-4 * d}%, 0, 0) scale(.94)`, filter: 'brightness(.6) opacity(.9)' },
        fromIncoming: { transform: `translate3d(${100 * d}%, 0, 0)` },
        toIncoming: { transform: 'translate3d(0%, 0, 0)' },
      }
    case 'push':
      return {
        duration: 520,
        easing: EASE_A,
        perspective: 0,
        fromLeaving: NONE,
        toLeaving: { transform: 'translate3d(-100%, 0, 0)' },
        fromIncoming: { transform: 'translate3d(100%, 0, 0)' },
        toIncoming: NONE,
      }
    case 'fade':
      return {
        duration: 420,
        easing: 'ease',
        perspective: 0,
        fromLeaving: NONE,
        toLeaving: { transform: 'none', opacity: '0' },
        fromIncoming: NONE,
        toIncoming: NONE,
      }
    case 'wipe':
      return {
        duration: 520,
        easing: EASE_A,
        perspective: 0,
        fromLeaving: { transform: 'none', clipPath: 'inset(0 0 0 0)' },
        toLeaving: { transform: 'none', clipPath: d > 0 ? 'inset(0 0 0 100%)' : 'inset(0 100% 0 0)' },
        fromIncoming: NONE,
        toIncoming: NONE,
      }
    case 'zoom':
      return {
        duration: 500,
        easing: EASE_B,
        perspective: 0,
        fromLeaving: { transform: 'scale(1)', filter: 'opacity(1) brightness(1)' },
        toLeaving: { transform: 'scale(.72)', filter: 'opacity(0) brightness(.92)' },
        fromIncoming: { transform: 'scale(1.3)', filter: 'opacity(0) brightness(1.04)' },
        toIncoming: { transform: 'scale(1)', filter: 'opacity(1) brightness(1)' },
      }
    case 'reverse':
      return {
        duration: 620,
        easing: EASE_C,
        perspective: 2000,
        fromLeaving: NONE,
        toLeaving: { transform: 'rotateY(-180deg)', filter: 'brightness(.82)' },
        fromIncoming: { transform: 'rotateY(180deg)', filter: 'brightness(.82)' },
        toIncoming: NONE,
      }
    case 'cube':
      return {
        duration: 620,
        easing: EASE_C,
        perspective: 2400,
        fromLeaving: { transform: R(0), filter: 'brightness(1)' },
        toLeaving: { transform: R(-90), filter: 'brightness(.8)' },
        fromIncoming: { transform: R(90), filter: 'brightness(.8)' },
        toIncoming: { transform: R(0), filter: 'brightness(1)' },
      }
    case 'carousel':
      return {
        duration: 620,
        easing: EASE_C,
        perspective: 1600,
        fromLeaving: { transform: Q(0), filter: 'opacity(1) brightness(1)' },
        toLeaving: { transform: Q(-CAROUSEL_ANGLE), filter: 'opacity(.2) brightness(.55)' },
        fromIncoming: { transform: Q(CAROUSEL_ANGLE), filter: 'opacity(.45) brightness(.68)' },
        toIncoming: { transform: Q(0), filter: 'opacity(1) brightness(1)' },
      }
    default:
      return null
  }
}

export function documentPageTransition(effect: string, direction: 1 | -1, page?: { pageWidth?: number }): PageTransition | null {
  const w = Math.max(160, page?.pageWidth ?? 960)
  const t = forward(effect, direction, w)
  if (!t) return null
  if (direction < 0 && REVERSED_BACKWARD.has(effect)) {
    return { effect, ...t, fromLeaving: t.toIncoming, toLeaving: t.fromIncoming, fromIncoming: t.toLeaving, toIncoming: t.fromLeaving }
  }
  return { effect, ...t }
}
