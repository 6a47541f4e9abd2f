// The e-book view takes one navigation at a time: foliate-js ignores a jump
// asked for while a page turn is still finishing. Requests made meanwhile wait
// for the running one; of those only the newest is kept (the last request wins,
// never none), the others settle at once with their `dropped` answer.

interface Waiting {
  start(): void
  drop(): void
}

export interface NavigationQueue {
  request<T>(job: () => Promise<T> | T, dropped: T): Promise<T>
  /** Drops the waiting request and stops waiting for the running one (a new book is opened). */
  clear(): void
  readonly busy: boolean
}

export function createNavigationQueue(): NavigationQueue {
  let busy = false
  let waiting: Waiting | null = null
  let generation = 0

  function startWaiting() {
    const next = waiting
    waiting = null
    next?.start()
  }

  function request<T>(job: () => Promise<T> | T, dropped: T): Promise<T> {
    return new Promise<T>((resolve, reject) => {
      const start = () => {
        const mine = generation
        busy = true
        Promise.resolve()
          .then(job)
          .then(resolve, reject)
          .finally(() => {
            if (mine !== generation) return
            busy = false
            startWaiting()
          })
      }
      if (!busy) return start()
      waiting?.drop()
      waiting = { start, drop: () => resolve(dropped) }
    })
  }

  function clear() {
    generation += 1
    busy = false
    const old = waiting
    waiting = null
    old?.drop()
  }

  return {
    request,
    clear,
    get busy() {
      return busy
    },
  }
}
