import { describe, expect, it } from 'vitest'
import { mixMethods } from './mix-methods.js'

describe('mixMethods', () => {
  it('lends methods and accessors that work on the target object, unlisted by for-in', () => {
    class Core {
      constructor() {
        this.n = 2
      }
    }
    class Doubling {
      get doubled() {
        return this.twice()
      }
      twice() {
        return this.n * 2
      }
    }
    mixMethods(Core, Doubling)
    const core = new Core()
    expect(core.doubled).toBe(4)
    expect(core.constructor).toBe(Core)
    expect(Object.keys(core)).toEqual(['n'])
    const listed = []
    for (const key in core) listed.push(key)
    expect(listed).toEqual(['n'])
  })

  it.each([
    [
      'a method of the target',
      class {},
      class {
        own() {}
      },
    ],
    [
      'a method of an earlier source',
      class {
        other() {}
      },
      class {},
    ],
  ])('refuses a name given twice: %s', (_label, first, target) => {
    class Again {
      own() {}
      other() {}
    }
    expect(() => mixMethods(target, first, Again)).toThrow(/defined twice/)
  })
})
