import { describe, expect, it } from 'vitest'
import { mount } from './testing/mount'

describe('studio root', () => {
  it('mounts the application root', async () => {
    const el = await mount()
    expect(el.querySelector('[data-testid="app-root"]')).not.toBeNull()
  })
})
