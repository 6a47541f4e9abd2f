// The about dialog: the book's title, author, page count and description, and
// the publisher's "more information" rows. Mixed into ShellDialogs.
import { el } from './shell-dom.js'
import { PREVIEW_UI_LANGUAGE_IDS, translateUi } from './ui-texts.js'

const ABOUT_SYSTEM_LABELS = {
  companyName: 'aboutCompanyName',
  address: 'aboutAddress',
  phone: 'aboutPhone',
  email: 'aboutEmail',
  website: 'aboutWebsite',
  wechat: 'aboutWechat',
}

/** The about dialog's "more information" rows: system labels translated, placeholder labels in the current language. */
export function aboutExtraRows(items, t) {
  const placeholders = new Set(PREVIEW_UI_LANGUAGE_IDS.map((id) => translateUi(id, 'aboutCustomItem')).filter(Boolean))
  const rows = []
  for (const item of Array.isArray(items) ? items : []) {
    const value = String(item?.value ?? '').trim()
    if (!value) continue
    let label = item.id === 'qq' ? 'QQ' : ABOUT_SYSTEM_LABELS[item.id] ? t(ABOUT_SYSTEM_LABELS[item.id]) : String(item.label ?? '')
    if (placeholders.has(label)) label = t('aboutCustomItem')
    rows.push({ label, value })
  }
  return rows
}

export class AboutDialogMethods {
  _renderAbout(body) {
    const a = this.about
    const hero = el('div', 'qv-engine-about-hero')
    if (a.logoDataUrl) {
      hero.appendChild(el('img', 'qv-engine-about-logo', { src: a.logoDataUrl, alt: a.companyName || a.title || this.t('aboutDialog') }))
    } else {
      const mark = el('div', 'qv-engine-about-mark')
      mark.textContent = ([...(a.companyName || a.title || 'B')][0] ?? 'B').toUpperCase()
      hero.appendChild(mark)
    }
    const heading = el('div', 'qv-engine-about-heading')
    const kicker = el('div', 'qv-engine-about-kicker')
    kicker.textContent = a.companyName || a.author || this.t('aboutBookInfo')
    const title = el('h3', 'qv-engine-about-title')
    title.textContent = a.title || '3D Book'
    heading.append(kicker, title)
    if (a.description) {
      const p = el('p', 'qv-engine-about-description')
      p.textContent = a.description
      heading.appendChild(p)
    }
    const meta = [
      a.author ? this.tf('aboutAuthorBrandValue', { value: a.author }) : '',
      a.pageCount > 0 ? this.tf('aboutPageCount', { count: a.pageCount }) : '',
    ]
      .filter(Boolean)
      .join(' · ')
    if (meta) {
      const line = el('div', 'qv-engine-about-meta')
      line.textContent = meta
      heading.appendChild(line)
    }
    hero.appendChild(heading)
    body.appendChild(hero)
    const section = (titleKey, rows) => {
      if (!rows.length) return
      const box = el('section', 'qv-engine-about-section')
      const h = el('h4', 'qv-engine-about-section-title')
      h.textContent = this.t(titleKey)
      const dl = el('dl', 'qv-engine-about-rows')
      for (const { label, value } of rows) {
        const dt = el('dt')
        dt.textContent = label
        const dd = el('dd')
        dd.textContent = value
        dl.append(dt, dd)
      }
      box.append(h, dl)
      body.appendChild(box)
    }
    section(
      'aboutBookInfo',
      [
        { label: this.t('aboutBookTitle'), value: a.title },
        { label: this.t('aboutAuthorBrand'), value: a.author },
        { label: this.t('aboutTotalPages'), value: a.pageCount > 0 ? this.tf('aboutPageCount', { count: a.pageCount }) : '' },
        { label: this.t('aboutDescription'), value: a.description },
      ].filter((r) => r.value),
    )
    section(
      'aboutPublisherInfo',
      aboutExtraRows(a.customItems, (k) => this.t(k)),
    )
    return null
  }

  setAboutData(data = {}) {
    this.about = { ...data }
    if (this.activeKind === 'about') this._render()
  }
}
