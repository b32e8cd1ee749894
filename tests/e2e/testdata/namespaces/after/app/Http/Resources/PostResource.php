<?php

namespace App\Http\Resources;

use App\Plivex\Modules\Post\Resources\PostResourceBase;

class PostResource extends PostResourceBase
{
}
