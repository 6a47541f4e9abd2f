// Auto-turn: a page turn every few seconds while on; starting it (or changing
// the interval while on) restarts the timer.
import { ref } from 'vue'

export function useAutoTurn({ turn, beforeStart }: { turn(): void; beforeStart(): void }) {
  const autoTurn = ref(false)
  const autoInterval = ref(10)
  let autoTimer: ReturnType<typeof setInterval> | undefined

  function stopAutoTurn() {
    clearInterval(autoTimer)
    autoTurn.value = false
  }
  function startAutoTurn() {
    beforeStart()
    clearInterval(autoTimer)
    autoTurn.value = true
    autoTimer = setInterval(() => turn(), autoInterval.value * 1000)
  }
  const toggleAutoTurn = () => (autoTurn.value ? stopAutoTurn() : startAutoTurn())
  function setAutoInterval(s: number) {
    autoInterval.value = s
    if (autoTurn.value) startAutoTurn()
  }
  return { autoTurn, autoInterval, stopAutoTurn, startAutoTurn, toggleAutoTurn, setAutoInterval }
}
