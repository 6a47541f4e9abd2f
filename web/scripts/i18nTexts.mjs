// Finds every Chinese text the studio's pages (and the e-book reader shell)
// can show: template texts and attributes, string literals and template
// literals in scripts. A template literal or a text mixed with interpolations
// becomes a pattern whose placeholders {0}, {1}… follow the order of its
// parameters, the form the translation tables use.
import { readFileSync, readdirSync } from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import ts from 'typescript'
import { parse as parseSfc } from '@vue/compiler-sfc'

export const webRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..')
const CJK = /[\u3400-\u9fff]/

function listSources(dir, out = []) {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name)
    if (entry.isDirectory()) listSources(full, out)
    else if (/\.(ts|vue)$/.test(entry.name) && !entry.name.endsWith('.d.ts')) out.push(full)
  }
  return out
}

const squash = (s) => s.replace(/\s+/g, ' ').trim()

/** Collects texts from a TypeScript expression or program. */
function scanScript(code, add, skipCall, line0 = 0) {
  const file = ts.createSourceFile('x.ts', code, ts.ScriptTarget.Latest, true, ts.ScriptKind.TS)
  const lineOf = (node) => line0 + file.getLineAndCharacterOfPosition(node.getStart(file)).line + 1
  const visit = (node) => {
    if (ts.isImportDeclaration(node) || ts.isExportDeclaration(node)) return
    if (ts.isCallExpression(node) && skipCall(node.expression.getText(file))) return
    if (ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node)) {
      const parent = node.parent
      const isKey = parent && (ts.isPropertyAssignment(parent) || ts.isPropertySignature(parent)) && parent.name === node
      if (!isKey && CJK.test(node.text)) add(node.text, lineOf(node))
      return
    }
    if (ts.isTemplateExpression(node)) {
      let text = node.head.text
      node.templateSpans.forEach((span, i) => {
        text += `{${i}}` + span.literal.text
      })
      add(text, lineOf(node))
      node.templateSpans.forEach((span) => visit(span.expression))
      return
    }
    ts.forEachChild(node, visit)
  }
  visit(file)
}

/** Collects texts from a Vue template AST. */
function scanTemplate(node, add, scanExpr) {
  if (node.type === 1) {
    if (node.props.some((p) => p.type === 6 && p.name === 'data-i18n-ignore')) return
    for (const p of node.props) {
      if (p.type === 6 && p.value && p.name !== 'class' && p.name !== 'style' && CJK.test(p.value.content))
        add(squash(p.value.content), p.loc.start.line)
      if (p.type === 7 && p.exp) scanExpr(p.exp.content, p.exp.loc.start.line)
    }
  }
  const children = node.children ?? []
  // Neighbouring texts and interpolations render as one text node: one pattern.
  let run = []
  const flush = () => {
    if (!run.length) return
    let text = ''
    let n = 0
    for (const c of run) text += c.type === 2 ? c.content : `{${n++}}`
    add(squash(text), run[0].loc.start.line)
    for (const c of run) if (c.type === 5) scanExpr(c.content.content, c.loc.start.line)
    run = []
  }
  for (const child of children) {
    if (child.type === 2 || child.type === 5) run.push(child)
    else {
      flush()
      scanTemplate(child, add, scanExpr)
    }
  }
  flush()
}

/**
 * The form a text takes in the tables: trimmed; a "context:" prefix (one
 * Chinese text with two meanings in the settings panel's English) dropped;
 * named placeholders ({k}, {n}) numbered in order of appearance.
 */
export function sourceForm(text) {
  let n = 0
  const named = new Map()
  return text
    .trim()
    .replace(/^[a-z]+:(?=[\u3400-\u9fff])/, '')
    .replace(/\{([a-z])\}/g, (_, name) => {
      if (!named.has(name)) named.set(name, n++)
      return `{${named.get(name)}}`
    })
}

/**
 * Every source text with the places it occurs (file:line). Exclusions: file
 * paths, callee names whose arguments are skipped, and texts, each a RegExp.
 */
export function extractTexts({ files: skipFiles = [], calls = [], texts: skipTexts = [] } = {}, root = webRoot) {
  const found = new Map()
  const skipCall = (name) => calls.some((re) => re.test(name))
  for (const full of listSources(path.join(root, 'src'))) {
    const rel = path.relative(root, full).split(path.sep).join('/')
    if (skipFiles.some((re) => re.test(rel))) continue
    const code = readFileSync(full, 'utf8')
    if (!CJK.test(code)) continue
    const add = (raw, line) => {
      const text = sourceForm(raw)
      if (!CJK.test(text.replace(/\{\d\}/g, ''))) return
      if (skipTexts.some((re) => re.test(text))) return
      const at = found.get(text) ?? []
      at.push(`${rel}:${line}`)
      found.set(text, at)
    }
    if (full.endsWith('.vue')) {
      const { descriptor } = parseSfc(code, { filename: full })
      for (const block of [descriptor.script, descriptor.scriptSetup])
        if (block) scanScript(block.content, add, skipCall, block.loc.start.line - 1)
      if (descriptor.template?.ast) {
        const scanExpr = (expr, line) => scanScript(`(${expr})`, add, skipCall, line - 1)
        scanTemplate(descriptor.template.ast, add, scanExpr)
      }
    } else {
      scanScript(code, add, skipCall)
    }
  }
  return found
}

/** The placeholders of a text, sorted: the same set must appear in every translation. */
export const placeholdersOf = (text) => (text.match(/\{\d\}/g) ?? []).sort().join('')
