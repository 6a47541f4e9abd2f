// Runs one lane case (node's test runner, spec reporter) and passes its output through. Each case gets a
// display of its own (an Xvfb server that picks a free display number) and a session bus of its own
// (dbus-run-session), so that CTest runs the cases side by side without their windows, pointers or
// screenshots meeting. When the case failed because the engine's page process died under it ("session
// deleted because of page crash or hang": WebKit ends the automation session with the process; seen rarely
// in the software GL driver under heavy load), the case runs once more, and says so. Any other failure stands.
import { spawn } from 'node:child_process'
import { ceiling } from '../../../web/tests/time-scale.mjs'

const caseFile = process.argv[2]
if (!caseFile) {
  console.error('usage: run-case.mjs <case.mjs>')
  process.exit(2)
}

const running = new Set()
const track = (child) => {
  running.add(child)
  child.on('exit', () => running.delete(child))
  return child
}
// CTest ends a case that outlasts its time-out with SIGTERM (Ctrl+C sends SIGINT): the display and the
// case's processes go with it. Each child leads a process group of its own, so the signal reaches
// what it started too (dbus-run-session does not pass it on to the case).
for (const signal of ['SIGTERM', 'SIGINT']) {
  process.on(signal, () => {
    for (const child of running) {
      try {
        process.kill(-child.pid, 'SIGTERM')
      } catch {
        /* already gone */
      }
    }
    process.exit(1)
  })
}

/** Starts Xvfb on a free display; answers { display, stop() }. */
function startDisplay() {
  return new Promise((resolve, reject) => {
    // -displayfd: the server takes the first free display number and writes it to fd 3.
    const xvfb = track(
      spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], { stdio: ['ignore', 'ignore', 'pipe', 'pipe'], detached: true }),
    )
    let number = ''
    let errors = ''
    const timer = setTimeout(() => fail(new Error('Xvfb named no display in time')), ceiling(30_000))
    const fail = (e) => {
      clearTimeout(timer)
      xvfb.kill('SIGTERM')
      reject(new Error(`${e.message}\n${errors}`))
    }
    xvfb.stderr.on('data', (chunk) => (errors += chunk))
    xvfb.on('error', fail)
    xvfb.on('exit', (code) => fail(new Error(`Xvfb ended (status ${code}) before it named a display`)))
    xvfb.stdio[3].on('data', (chunk) => {
      number += chunk
      if (!number.includes('\n')) return
      clearTimeout(timer)
      xvfb.removeAllListeners('exit')
      resolve({
        display: `:${number.trim()}`,
        stop: () =>
          new Promise((done) => {
            if (xvfb.exitCode !== null || xvfb.signalCode !== null) return done()
            xvfb.once('exit', done)
            xvfb.kill('SIGTERM')
          }),
      })
    })
  })
}

function run(display) {
  return new Promise((resolve) => {
    const child = track(
      spawn('dbus-run-session', ['--', process.execPath, '--test-reporter=spec', caseFile], {
        env: { ...process.env, DISPLAY: display },
        stdio: ['ignore', 'pipe', 'pipe'],
        detached: true,
      }),
    )
    let text = ''
    const pass = (stream) => (chunk) => {
      text += chunk
      stream.write(chunk)
    }
    child.stdout.on('data', pass(process.stdout))
    child.stderr.on('data', pass(process.stderr))
    child.on('close', (code, signal) => resolve({ code: code ?? (signal ? 1 : 0), text }))
  })
}

const screen = await startDisplay()
let result
try {
  result = await run(screen.display)
  if (result.code !== 0 && result.text.includes('session deleted because of page crash')) {
    console.error("\n== the studio's page process died under the case (see above); running the case once more\n")
    result = await run(screen.display)
  }
} finally {
  await screen.stop()
}
process.exit(result.code)
