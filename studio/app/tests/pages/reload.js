// Reports each time the page loads; the count lives in storage, which outlives the page's process.
import { report } from './e2e-lib.js';

const loads = Number(localStorage.getItem('qv-e2e-loads') || '0') + 1;
localStorage.setItem('qv-e2e-loads', String(loads));
await report(`load-${loads}`, true);
