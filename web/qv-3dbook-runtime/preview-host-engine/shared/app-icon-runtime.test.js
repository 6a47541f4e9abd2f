import { describe, expect, it, vi } from 'vitest'
import { AppIcon, normalizeIconName } from './app-icon-runtime.js'
import { AppIconData } from './app-icon-data.js'

describe('icon names', () => {
  it.each([
    ['fa fa-step-forward', 'last'],
    ['icon-zoomToggle', 'zoomIn'],
    ['qv-icon-app-icon-search', 'search'],
    ['fa fa-fw fa-lg fa-times', 'close'],
    ['fa-rotate-90 fa-chevron-left', 'prev'],
    ['SEARCH', 'search'],
    ['Volume-Up', 'sound'],
    ['fa-step-forwardAD', 'last'],
    ['pull-left stack-2x elite-icon-gear', 'settings'],
    ['fa fa-spin', ''],
    ['nope', ''],
    ['', ''],
    ['unknown fa-home', 'home'],
  ])('%j → %j', (name, expected) => {
    expect(normalizeIconName(name)).toBe(expected)
  })

  it('has the 46 icons and every alias points at one', () => {
    expect(Object.keys(AppIconData.icons)).toHaveLength(46)
    for (const target of Object.values(AppIconData.aliases)) expect(AppIconData.icons[target]).toBeDefined()
    for (const icon of Object.values(AppIconData.icons)) expect(icon.viewBox).toBe('0 0 24 24')
  })
})

describe('icon elements', () => {
  it('create resolves class lists and references the sprite', () => {
    const svg = AppIcon.create('fa fa-step-forward', { size: 20, className: 'x' })
    expect(svg.getAttribute('data-icon-name')).toBe('last')
    expect(svg.getAttribute('class')).toBe('app-icon app-icon--last x')
    expect(svg.querySelector('use').getAttribute('href')).toBe('#app-icon-last')
    expect(svg.getAttribute('aria-hidden')).toBe('true')
    expect(document.getElementById('app-icon-sprite').querySelector('#app-icon-last')).not.toBeNull()
  })

  it('an unknown name draws the circle and warns once', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    expect(AppIcon.create('no-such-icon').getAttribute('data-icon-name')).toBe('circle')
    AppIcon.create('no-such-icon')
    AppIcon.html('no-such-icon')
    expect(warn).toHaveBeenCalledTimes(1)
    warn.mockRestore()
  })

  it('setting an icon twice leaves exactly one svg child', () => {
    const button = document.createElement('button')
    button.innerHTML = '<i class="fa fa-home"></i><span class="fa fa-cog"></span>Label'
    AppIcon.set(button, 'search')
    AppIcon.set(button, 'next')
    expect(button.querySelectorAll('svg')).toHaveLength(1)
    expect(button.querySelector('svg').getAttribute('data-icon-name')).toBe('next')
    expect(button.textContent).toBe('Label')
    expect(button.dataset.appIconHydrated).toBe('1')
  })

  it('buttonHtml escapes the label and keeps 0', () => {
    expect(AppIcon.buttonHtml('home', '<b>x</b>')).toContain('<span>&lt;b&gt;x&lt;/b&gt;</span>')
    expect(AppIcon.buttonHtml('home', 0)).toContain('<span>0</span>')
    expect(AppIcon.buttonHtml('home', '')).not.toContain('<span>')
  })

  it('hydrate upgrades legacy markup', () => {
    const root = document.createElement('div')
    root.innerHTML = '<i class="fa fa-th-large"></i><span data-chip-icon="qr" data-chip-size="24"></span>'
    AppIcon.hydrate(root)
    expect(root.querySelector('i svg').getAttribute('data-icon-name')).toBe('thumbs')
    expect(root.querySelector('span svg').getAttribute('data-icon-name')).toBe('qr')
  })
})
