// Automatic playback of a slide show: every second the countdown goes down,
// and at 1 the next slide is shown and the count starts again. Choosing
// another interval restarts the count; without slides playback stops.
import { ref, watch, type Ref } from 'vue'

export function useSlideAutoplay(count: Ref<number>, canStart: () => boolean, next: () => void) {
  const playing = ref(false)
  const interval = ref(5)
  const countdown = ref(0)
  let timer: ReturnType<typeof setInterval> | undefined

  function stopAutoplay() {
    clearInterval(timer)
    timer = undefined
    playing.value = false
  }
  function toggleAutoplay() {
    if (playing.value) return stopAutoplay()
    if (!canStart()) return
    playing.value = true
    countdown.value = interval.value
    timer = setInterval(() => {
      if (!count.value) return stopAutoplay()
      if (countdown.value <= 1) {
        next()
        countdown.value = interval.value
      } else countdown.value -= 1
    }, 1000)
  }
  watch(interval, () => playing.value && (countdown.value = interval.value))
  return { playing, interval, countdown, stopAutoplay, toggleAutoplay }
}
