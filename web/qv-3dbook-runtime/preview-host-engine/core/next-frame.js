// Resolves on the next animation frame, or after 120 ms when frames do not
// come (a hidden page or a background tab).
export const nextFrame = () =>
  new Promise((resolve) => {
    let done = false
    const finish = () => {
      if (done) return
      done = true
      resolve()
    }
    requestAnimationFrame(finish)
    setTimeout(finish, 120)
  })
