// Runs one lane case (node's test runner, spec reporter) and passes its output through. When the case
// failed because the engine's page process died under it ("session deleted because of page crash or
// hang": WebKit ends the automation session with the process; seen rarely in the software GL driver
// under heavy load), the case runs once more, and says so. Any other failure stands.
import { spawn } from 'node:child_process'

const caseFile = process.argv[2]
if (!caseFile) {
  console.error('usage: run-case.mjs <case.mjs>')
  process.exit(2)
}

function run() {
  return new Promise((resolve) => {
    const child = spawn(process.execPath, ['--test-reporter=spec', caseFile], { stdio: ['ignore', 'pipe', 'pipe'] })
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

let result = await run()
if (result.code !== 0 && result.text.includes('session deleted because of page crash')) {
  console.error('\n== the studio\'s page process died under the case (see above); running the case once more\n')
  result = await run()
}
process.exit(result.code)
