// Loaded covers are applied a few per frame so a page of fresh covers never
// stalls the frame loop.

export interface CoverJob {
  key: string
  version: number
  apply: () => void
}

export class CoverQueue {
  private jobs: CoverJob[] = []
  constructor(
    private readonly budgetMs = 3,
    private readonly now: () => number = () => performance.now(),
  ) {}

  get size(): number {
    return this.jobs.length
  }

  push(job: CoverJob): void {
    // A newer delivery for the same key replaces the queued one.
    this.jobs = this.jobs.filter((j) => j.key !== job.key)
    this.jobs.push(job)
  }

  /** Applies jobs of the current layout version until the budget is spent; answers how many ran. */
  run(currentVersion: number): number {
    const start = this.now()
    let ran = 0
    while (this.jobs.length > 0) {
      const job = this.jobs.shift()!
      if (job.version !== currentVersion) continue
      job.apply()
      ran++
      if (this.now() - start >= this.budgetMs) break
    }
    return ran
  }

  clear(): void {
    this.jobs = []
  }
}
