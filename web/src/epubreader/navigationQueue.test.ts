import { describe, expect, it } from 'vitest'
import { createNavigationQueue } from './navigationQueue'

function deferred<T = void>() {
  let resolve!: (v: T) => void
  let reject!: (e: unknown) => void
  const promise = new Promise<T>((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}
const settle = () => new Promise((r) => setTimeout(r, 0))

describe('e-book navigation queue', () => {
  it('runs a request at once when idle and answers its result', async () => {
    const q = createNavigationQueue()
    const ran: string[] = []
    await expect(q.request(() => (ran.push('end'), true), false)).resolves.toBe(true)
    expect(ran).toEqual(['end'])
    expect(q.busy).toBe(false)
  })

  it('keeps a request made during a turn until the turn ends, then runs only the newest', async () => {
    const q = createNavigationQueue()
    const turn = deferred()
    const ran: string[] = []
    const first = q.request(() => turn.promise.then(() => ran.push('turn')), 0)
    const answers = ['home', 'next', 'end'].map((name) => q.request(() => (ran.push(name), name), 'dropped'))
    await settle()
    expect(ran).toEqual([])
    expect(q.busy).toBe(true)
    turn.resolve()
    await first
    expect(await Promise.all(answers)).toEqual(['dropped', 'dropped', 'end'])
    expect(ran).toEqual(['turn', 'end'])
    expect(q.busy).toBe(false)
  })

  it('a failing navigation frees the queue for the one waiting', async () => {
    const q = createNavigationQueue()
    const turn = deferred()
    const failed = q.request(() => turn.promise, undefined)
    const after = q.request(() => 'end', 'dropped')
    turn.reject(new Error('section failed'))
    await expect(failed).rejects.toThrow('section failed')
    await expect(after).resolves.toBe('end')
  })

  it('clearing drops the waiting request and no longer waits for a turn that never ends', async () => {
    const q = createNavigationQueue()
    const ran: string[] = []
    void q.request(() => new Promise(() => {}), undefined)
    const waiting = q.request(() => (ran.push('old book'), true), false)
    q.clear()
    await expect(waiting).resolves.toBe(false)
    await expect(q.request(() => (ran.push('new book'), true), false)).resolves.toBe(true)
    expect(ran).toEqual(['new book'])
  })
})
